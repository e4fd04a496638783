/*
 * Serves a membership API from memory over loopback HTTP, with faults that can be switched on. A
 * serving thread accepts connections and the server passes requests to Handle, which records each
 * one, applies the current fault and otherwise calls Route. Route settles the path and the
 * credential, answers redeeming and leaving itself, and leaves the rest to Managed for owners and
 * admins. Members, credentials, invitations, recorded requests and the fault share one mutex, held
 * for the whole of Route so that each request changes the state in one step.
 */
#include "devhub/devhub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/clock.h"
#include "base/conn.h"
#include "base/crypto.h"
#include "base/error.h"
#include "base/panic.h"

namespace tavry::devhub {
namespace {

using Json = nlohmann::ordered_json;
using httpserve::HttpRequest;
using httpserve::HttpResponse;

constexpr int64_t kDefaultDays = 7;
constexpr int64_t kDayMs = 86'400'000;

// Gives two digits per byte, so 24 bytes make a 48-character secret and 8 bytes a 16-character id.
std::string RandomHex(size_t bytes) {
  std::vector<uint8_t> b(bytes);
  base::RandomBytes(b);
  return base::Hex(b);
}

HttpResponse Error(int status, std::string_view reason) {
  return HttpResponse::Json(status, Json{{"error", reason}}.dump());
}

HttpResponse Done() { return HttpResponse{204, {}, "", false}; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass and keeps malformed escapes as they are: "a%2Fb" becomes "a/b", "100%"
// stays, and "%2541" becomes "%41", not "A".
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The path's segments after "/v1/members", each percent-decoded; nothing for another path.
std::optional<std::vector<std::string>> MemberPath(std::string_view path) {
  constexpr std::string_view kRoot = "/v1/members";
  if (path.rfind(kRoot, 0) != 0) return std::nullopt;
  path.remove_prefix(kRoot.size());
  std::vector<std::string> segments;
  // The bare root gives an empty list, while "/v1/members/" gives one empty segment and
  // "/v1/membership" is no member path at all.
  if (path.empty()) return segments;
  if (path[0] != '/') return std::nullopt;
  path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    // Splitting comes before decoding, so an escaped slash stays inside its segment: "/a%2Fb/role"
    // gives "a/b" and "role".
    segments.push_back(Unescape(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Parses without exceptions; malformed JSON, an array or an empty body all become an empty object,
// so callers see missing fields instead of an error.
Json BodyOf(const HttpRequest& req) {
  Json j = Json::parse(req.body, nullptr, false);
  return j.is_object() ? j : Json::object();
}

// A missing key, a value of another type and an empty string all look the same to the caller.
std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The match is exact. Roles are stored as given, so any other text is simply a role without
// management rights.
bool Manages(std::string_view role) { return role == "owner" || role == "admin"; }

void Require(bool ok, std::string_view what) {
  if (!ok) throw base::Panic("tavry-devhub: cannot " + std::string(what));
}

}  // namespace

DevHub::DevHub(uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(listen_fd_ >= 0, "make a socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Require(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0,
          "listen on 127.0.0.1:" + std::to_string(port));
  Require(::listen(listen_fd_, 64) == 0, "listen");
  // With port 0 the system picks the port at bind, so the real number is read back for URL and
  // Port.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  httpserve::Limits limits;
  server_ = std::make_unique<httpserve::Server>([this](const HttpRequest& r) { return Handle(r); },
                                                limits);
  // Started last, because the thread uses the socket and the server, and requests may arrive at
  // once.
  serving_ = std::thread([this] {
    (void)server_->Serve([this]() -> base::Result<int> {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return base::ErrClosed;
      return fd;
    });
  });
}

DevHub::~DevHub() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The shutdown above wakes a blocked accept4, which lets the thread end. The descriptor is
  // closed only after the join, so its number cannot be reused while accept4 may still use it.
  serving_.join();
  server_->Stop();
  ::close(listen_fd_);
}

std::string DevHub::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DevHub::AddOrganisation(std::string_view customer) {
  // The owner's id is derived from the customer: "acme" gets "owner-acme".
  return AddMember(customer, "owner-" + std::string(customer), "owner");
}

std::string DevHub::AddMember(std::string_view customer, std::string_view member,
                              std::string_view role) {
  base::MutexLock lock(mu_);
  std::string cred = RandomHex(24);
  members_[std::string(member)] =
      Member{std::string(customer), std::string(role), "", cred, base::NowUnixMillis()};
  by_cred_[cred] = std::string(member);
  return cred;
}

std::string DevHub::Invite(std::string_view customer, std::string_view role) {
  base::MutexLock lock(mu_);
  // The secret is copied into the return value before the lock is released, so the reference into
  // `invites_` is not used outside it.
  return NewInvitation(customer, role, 0).secret;
}

void DevHub::SetFault(Fault fault) {
  base::MutexLock lock(mu_);
  fault_ = fault;
}

std::vector<DevHub::Seen> DevHub::Requests() {
  base::MutexLock lock(mu_);
  return seen_;
}

// The reference points into a vector, so it holds only until the next invitation is added or
// erased; callers finish with it under the same lock. Zero or negative `days` means 7, which is
// 604,800,000 ms, and an empty role means "member".
DevHub::Invitation& DevHub::NewInvitation(std::string_view customer, std::string_view role,
                                          int64_t days) {
  int64_t now = base::NowUnixMillis();
  invites_.push_back(Invitation{std::string(customer), RandomHex(8), RandomHex(24),
                                role.empty() ? "member" : std::string(role), now,
                                now + (days > 0 ? days : kDefaultDays) * kDayMs, false});
  return invites_.back();
}

HttpResponse DevHub::Handle(const HttpRequest& req) {
  Fault fault;
  {
    // The lock covers only the recording and the reading of the fault. Holding it further would
    // let one request under kHold block SetFault, Requests and all other requests.
    base::MutexLock lock(mu_);
    seen_.push_back({req.method, req.target, std::string(req.Header("authorization")), req.body});
    fault = fault_;
  }
  switch (fault) {
    case Fault::kUnavailable:
      return HttpResponse::Text(503, "the membership service is down for upkeep");
    case Fault::kNoContent:
      return Done();
    case Fault::kOversize: {
      // The padding alone is 4,195,328 bytes, 1,024 over 4 MiB, and the body is still valid JSON.
      Json big = {{"members", Json::array()}, {"pad", std::string((4 << 20) + 1024, 'x')}};
      return HttpResponse::Json(200, big.dump());
    }
    case Fault::kHold: {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is never true and nothing notifies, so only the request's stop token ends
      // the wait. Changing the fault does not free a request already held.
      cv.wait(lock, req.stop, [] { return false; });
      return Error(503, "stopped");
    }
    case Fault::kRefuseAll:
      return Error(401, "credentials are refused");
    case Fault::kRefuseInvites:
      // This comes before the credential check, so even an unknown credential gets 409 here.
      if (req.method == "POST" && req.Path() == "/v1/members/invite") {
        return Error(409, "no more invitations for this plan");
      }
      break;
    case Fault::kNone:
      break;
  }
  base::MutexLock lock(mu_);
  return Route(req);
}

HttpResponse DevHub::Route(const HttpRequest& req) {
  auto path = MemberPath(req.Path());
  if (!path) return Error(404, "no such route");
  // Redeeming comes before authentication, since whoever redeems has no credential yet.
  if (req.method == "POST" && *path == std::vector<std::string>{"redeem"}) return Redeem(req);
  std::string_view auth = req.Header("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (auth.rfind(kBearer, 0) != 0) return Error(401, "no credential");
  auto who = by_cred_.find(auth.substr(kBearer.size()));
  if (who == by_cred_.end()) return Error(401, "unknown credential");
  // The id is copied because leaving erases the `by_cred_` entry that holds it, and the id is
  // still needed to erase the member.
  const std::string member_id = who->second;
  Member& caller = members_.at(member_id);
  if (req.method == "POST" && *path == std::vector<std::string>{"leave"}) {
    // The credential goes first: `caller` refers into `members_` and ends with the member's entry.
    by_cred_.erase(caller.credential);
    members_.erase(member_id);
    return Done();
  }
  if (!Manages(caller.role)) return Error(403, "only owners and admins manage members");
  return Managed(req, caller);
}

HttpResponse DevHub::Redeem(const HttpRequest& req) {
  std::string secret = Text(BodyOf(req), "invite");
  int64_t now = base::NowUnixMillis();
  for (Invitation& inv : invites_) {
    // Unknown, used and expired secrets all end in the same 404; an invitation is already expired
    // at the exact millisecond of `expires_at`. A body without a secret matches nothing, as made
    // secrets are 48 characters long.
    if (inv.used || inv.secret != secret || inv.expires_at <= now) continue;
    inv.used = true;
    std::string id = RandomHex(8);
    std::string cred = RandomHex(24);
    // The invitation's id is kept with the member, and List uses it to tell who joined by
    // invitation.
    members_[id] = Member{inv.customer, inv.role, inv.id, cred, now};
    by_cred_[cred] = id;
    Json reply = {{"credential", cred},
                  {"member", id},
                  {"role", inv.role},
                  {"me", {{"customer", inv.customer}}}};
    return HttpResponse::Json(200, reply.dump());
  }
  return Error(404, "no such invitation");
}

HttpResponse DevHub::Managed(const HttpRequest& req, const Member& caller) {
  // Route has already matched this path, so the optional holds a value.
  const std::vector<std::string> path = *MemberPath(req.Path());
  const std::string customer = caller.customer;
  if (req.method == "GET" && path.empty()) return List(customer);
  if (req.method == "POST" && path == std::vector<std::string>{"invite"}) {
    Json body = BodyOf(req);
    // A missing or non-integer "days" becomes 0, which NewInvitation turns into the default term.
    int64_t days =
        body.contains("days") && body["days"].is_number_integer() ? body["days"].get<int64_t>() : 0;
    Invitation& inv = NewInvitation(customer, Text(body, "role"), days);
    return HttpResponse::Json(
        200, Json{{"id", inv.id}, {"secret", inv.secret}, {"expiresAt", inv.expires_at}}.dump());
  }
  if (req.method == "DELETE" && path.size() == 2 && path[0] == "invites") {
    for (auto it = invites_.begin(); it != invites_.end(); ++it) {
      // Another customer's invitation and a used one are answered like an unknown id. The loop
      // returns right after the erase, so the invalidated iterator is not touched again.
      if (it->customer == customer && it->id == path[1] && !it->used) {
        invites_.erase(it);
        return Done();
      }
    }
    return Error(404, "no such invitation");
  }
  if (path.empty() || path.size() > 2) return Error(404, "no such route");
  auto target = members_.find(path[0]);
  // A member of another customer gets the same answer as a missing one, so ids do not leak between
  // organisations.
  if (target == members_.end() || target->second.customer != customer) {
    return Error(404, "no such member");
  }
  if (req.method == "DELETE" && path.size() == 1) {
    // Callers may remove themselves, which ends the object behind `caller`; nothing reads it after
    // this point.
    by_cred_.erase(target->second.credential);
    members_.erase(target);
    return Done();
  }
  if (req.method == "POST" && path.size() == 2 && path[1] == "role") {
    std::string role = Text(BodyOf(req), "role");
    if (role.empty()) return Error(400, "a role is needed");
    // Route reads the role anew for each request, so the change applies from the member's next
    // one.
    target->second.role = role;
    return HttpResponse::Json(200, Json{{"role", role}}.dump());
  }
  return Error(404, "no such route");
}

HttpResponse DevHub::List(const std::string& customer) {
  Json members = Json::array();
  for (const auto& [id, m] : members_) {
    if (m.customer != customer) continue;
    Json e = {{"id", id}};
    // Members added directly have no invitation id, so both "invite" and "joined" are left out for
    // them.
    if (!m.invite.empty()) e["invite"] = m.invite;
    e["createdAt"] = m.created_at;
    if (!m.invite.empty()) e["joined"] = true;
    e["role"] = m.role;
    members.push_back(std::move(e));
  }
  Json invites = Json::array();
  for (const Invitation& inv : invites_) {
    // Only use hides an invitation; an expired one stays listed until it is withdrawn.
    if (inv.customer != customer || inv.used) continue;
    invites.push_back(Json{{"id", inv.id},
                           {"role", inv.role},
                           {"createdAt", inv.created_at},
                           {"expiresAt", inv.expires_at}});
  }
  return HttpResponse::Json(200, Json{{"members", members}, {"invites", invites}}.dump());
}

}  // namespace tavry::devhub
