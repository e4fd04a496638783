/*
 * Turns membership operations into JSON requests to the hub and reads the replies into typed
 * results. The public methods build a path and body and go through Call, which checks the address,
 * picks the credential, sends the request and makes an error of any status outside 2xx. That error
 * carries the status in its text or, for a 401, in its identity. HubStatus gets it back, which
 * lets removal, withdrawal and leaving count "already done" as success.
 */
#include "hubaccount/members.h"

#include <fmt/format.h>

#include <charconv>

#include "base/json_fields.h"
#include "base/trim_space.h"
#include "hubaccount/http_post.h"
#include "hubaccount/hubaccount.h"

namespace tavry::hubaccount {
namespace {

using base::jsonfields::Json;
namespace jf = base::jsonfields;

// Refusal writes this prefix and HubStatus parses it, so both must go on using the same constant.
constexpr std::string_view kStatusPrefix = "the hub answered ";

// Plain ASCII ranges keep the result free of the locale, which isalnum would bring in.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// An id as one path segment: "../" or "?" in an id the service gave must not reach another route
// with the caller's credential.
std::string Segment(std::string_view id) {
  std::string out;
  // Going through unsigned char makes a byte above 0x7F come out as two hex digits. "a/b?" becomes
  // "a%2Fb%3F".
  for (unsigned char c : id) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Prefers the "error" text of a JSON body and falls back to the status line when the body does not
// parse or gives no text. A 401 wraps ErrHubCredential, so callers can test for it with base::Is
// whatever reason follows.
base::Error Refusal(const HttpAnswer& answer) {
  std::string reason;
  if (auto o = jf::Parse(answer.body); o.ok()) {
    if (auto e = jf::ReadString(*o, "error"); e.ok()) reason = std::move(*e);
  }
  if (reason.empty()) reason = answer.status_line;
  if (answer.status == 401) {
    return base::Error::WrapText(ErrHubCredential.Text() + ": " + reason, ErrHubCredential);
  }
  return base::Error::New(fmt::format("{}{}: {}", kStatusPrefix, answer.status, reason));
}

// Method names are matched exactly, in capitals. `body` is passed on for a POST only.
base::Result<HttpAnswer> Send(std::string_view method, const std::string& url,
                              std::string_view cred, const std::string* body) {
  base::Context ctx;  // the 30-second limit of every request bounds it
  if (method == "GET") return Get(ctx, url, cred, kMaxMemberReply);
  if (method == "DELETE") return Delete(ctx, url, cred, kMaxMemberReply);
  if (method == "POST") return Post(ctx, url, cred, body, kMaxMemberReply);
  return base::Error::New(fmt::format("no request of method {} is made", method));
}

// Turns one refusal status into success and leaves other results as they are. It suits calls whose
// goal is already met when the hub gives that status.
base::Result<void> DoneOn(base::Result<void> result, int status) {
  if (!result.ok() && HubStatus(result.error()) == status) return base::Ok();
  return result;
}

}  // namespace

std::string TrimHub(std::string_view address) {
  std::string_view s = base::TrimSpace(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Gives the status behind a refusal, or 0 for an error that is not one, such as a transport
// failure. "the hub answered 404: gone" gives 404. A 401 is recognised by identity before the text
// is looked at, because Refusal words it differently.
int HubStatus(const base::Error& err) {
  if (base::Is(err, ErrHubCredential)) return 401;
  std::string_view text = err.Text();
  if (text.rfind(kStatusPrefix, 0) != 0) return 0;
  text.remove_prefix(kStatusPrefix.size());
  int status = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), status);
  // A number must be there and a ":" must follow it. The test for the end of the text comes before
  // `*end` is read, as a string_view has no terminator to stop at.
  if (ec != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ':') {
    return 0;
  }
  return status;
}

int HubStatus(const base::Result<void>& result) {
  return result.ok() ? 0 : HubStatus(result.error());
}

// Steps run so that nothing is sent until the body is encoded and the address has passed
// CheckHubURL. `reply` is written only after a 2xx answer.
base::Result<void> HubClient::Call(std::string_view method, std::string_view path, const Json* body,
                                   Json* reply) const {
  std::string encoded;
  if (body != nullptr) {
    // Texts from an invitation are not checked for UTF-8, which the encoder insists on.
    try {
      encoded = body->dump();
    } catch (const nlohmann::json::exception& e) {
      return base::Error::New(fmt::format("encoding the request to the hub: {}", e.what()));
    }
  }
  if (!CheckHubURL(hub_).ok()) {
    return base::Error::New(fmt::format("the plan's hub {} is not reached over https", hub_));
  }
  // Paths outside "/v1/" get an empty token, and then no Authorization header is sent.
  std::string_view cred = path.rfind("/v1/", 0) == 0 ? std::string_view(cred_) : "";
  TAVRY_ASSIGN_OR_RETURN(HttpAnswer answer, Send(method, hub_ + std::string(path), cred,
                                                 body != nullptr ? &encoded : nullptr));
  if (answer.status < 200 || answer.status > 299) return Refusal(answer);
  // Without `reply` the answer's body is not looked at, so an empty one is fine. With it, a body
  // that does not parse is an error even after a 2xx.
  if (reply == nullptr) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(*reply, jf::Parse(answer.body));
  return base::Ok();
}

base::Result<MemberRedeemed> HubClient::MemberRedeem(std::string_view secret) const {
  Json request = {{"invite", std::string(secret)}};
  Json reply;
  auto called = Call("POST", "/v1/members/redeem", &request, &reply);
  if (!called.ok()) {
    // On this route a 404 speaks of the invitation, so it gets its own error; other failures pass
    // through unchanged.
    if (HubStatus(called.error()) == 404) return ErrUsedInvitation;
    return called.error();
  }
  MemberRedeemed out;
  TAVRY_ASSIGN_OR_RETURN(out.credential, jf::ReadString(reply, "credential"));
  TAVRY_ASSIGN_OR_RETURN(out.member, jf::ReadString(reply, "member"));
  // Recorded without them, the membership could be neither used nor left.
  if (out.credential.empty() || out.member.empty()) return ErrRedeemedNothing;
  // The role is optional: if it cannot be read, the redeem still succeeds and `out.role` keeps its
  // initial value.
  if (auto role = jf::ReadString(reply, "role"); role.ok()) out.role = std::move(*role);
  if (const Json* me = jf::Member(reply, "me")) {
    TAVRY_ASSIGN_OR_RETURN(out.customer, jf::ReadString(*me, "customer"));
  }
  return out;
}

base::Result<MemberInvite> HubClient::Invite(const Json& request) const {
  Json reply;
  TAVRY_RETURN_IF_ERROR(Call("POST", "/v1/members/invite", &request, &reply));
  MemberInvite out;
  TAVRY_ASSIGN_OR_RETURN(out.id, jf::ReadString(reply, "id"));
  TAVRY_ASSIGN_OR_RETURN(out.secret, jf::ReadString(reply, "secret"));
  TAVRY_ASSIGN_OR_RETURN(out.expires_at, jf::ReadInt(reply, "expiresAt"));
  return out;
}

// Zero days and an empty role are left out of the request, not sent as values. (0, "") therefore
// sends the same empty object as MemberInviteDefault.
base::Result<MemberInvite> HubClient::MemberInviteAs(int64_t days, std::string_view role) const {
  Json request = Json::object();
  if (days != 0) request["days"] = days;
  if (!role.empty()) request["role"] = std::string(role);
  return Invite(request);
}

base::Result<MemberInvite> HubClient::MemberInviteDefault() const { return Invite(Json::object()); }

base::Result<std::string> HubClient::MemberRole(std::string_view member,
                                                std::string_view role) const {
  Json request = {{"role", std::string(role)}};
  Json reply;
  TAVRY_RETURN_IF_ERROR(Call("POST", "/v1/members/" + Segment(member) + "/role", &request, &reply));
  // Answers the role the hub reports after the change, not the one asked for.
  return jf::ReadString(reply, "role");
}

// A 404 means the member is already gone, so repeating a removal whose answer was lost succeeds.
base::Result<void> HubClient::MemberRemove(std::string_view member) const {
  return DoneOn(Call("DELETE", "/v1/members/" + Segment(member), nullptr, nullptr), 404);
}

base::Result<void> HubClient::InviteWithdraw(std::string_view invite) const {
  return DoneOn(Call("DELETE", "/v1/members/invites/" + Segment(invite), nullptr, nullptr), 404);
}

// The path names no member; the credential says who leaves. A 401 means it no longer works, which
// counts as having left.
base::Result<void> HubClient::MemberLeave() const {
  return DoneOn(Call("POST", "/v1/members/leave", nullptr, nullptr), 401);
}

namespace {

base::Result<MemberEntry> ReadEntry(const Json& o) {
  MemberEntry e;
  TAVRY_ASSIGN_OR_RETURN(e.id, jf::ReadString(o, "id"));
  TAVRY_ASSIGN_OR_RETURN(e.invite, jf::ReadString(o, "invite"));
  TAVRY_ASSIGN_OR_RETURN(e.created_at, jf::ReadInt(o, "createdAt"));
  TAVRY_ASSIGN_OR_RETURN(e.joined, jf::ReadBool(o, "joined"));
  TAVRY_ASSIGN_OR_RETURN(e.role, jf::ReadString(o, "role"));
  return e;
}

base::Result<MemberInviteState> ReadInviteState(const Json& o) {
  MemberInviteState s;
  TAVRY_ASSIGN_OR_RETURN(s.id, jf::ReadString(o, "id"));
  TAVRY_ASSIGN_OR_RETURN(s.role, jf::ReadString(o, "role"));
  TAVRY_ASSIGN_OR_RETURN(s.created_at, jf::ReadInt(o, "createdAt"));
  TAVRY_ASSIGN_OR_RETURN(s.expires_at, jf::ReadInt(o, "expiresAt"));
  return s;
}

// A missing list reads as empty, but a value of another type is an error. One entry that cannot be
// read fails the whole list, so callers don't get a partial one. T appears in the return type
// alone and has to be named at the call.
template <class T, class Read>
base::Result<std::vector<T>> ReadList(const Json& reply, const char* key, Read read) {
  std::vector<T> out;
  const Json* list = jf::Member(reply, key);
  if (list == nullptr) return out;
  if (!list->is_array()) return jf::NotA(key, "a list");
  for (const Json& item : *list) {
    TAVRY_ASSIGN_OR_RETURN(T value, read(item));
    out.push_back(std::move(value));
  }
  return out;
}

}  // namespace

// Both lists come from a single reply, so they belong to the same answer of the hub.
base::Result<MemberList> HubClient::Members() const {
  Json reply;
  TAVRY_RETURN_IF_ERROR(Call("GET", "/v1/members", nullptr, &reply));
  MemberList out;
  TAVRY_ASSIGN_OR_RETURN(out.members, ReadList<MemberEntry>(reply, "members", ReadEntry));
  TAVRY_ASSIGN_OR_RETURN(out.invites,
                         ReadList<MemberInviteState>(reply, "invites", ReadInviteState));
  return out;
}

}  // namespace tavry::hubaccount
