// An in-memory organisation membership service for tests and benchmarks: the member routes under
// "/v1/members" and nothing else, on a loopback port, with switches that make it misbehave the
// way a real service might.
//
//   DevHub hub;
//   std::string owner = hub.AddOrganisation("acme");        // the owner's credential
//   HubClient client(hub.URL(), owner);
//   hub.SetFault(DevHub::Fault::kUnavailable);              // every answer a plain-text 503
//
// Invitations are redeemed by their secret; a redemption makes a member with a fresh id and
// credential. Only an owner's or an admin's credential invites, re-roles, removes, withdraws and
// lists; any member's leaves.
//
// Thread safety: every method may be called from any thread while the hub serves.
#ifndef TAVRY_DEVHUB_DEVHUB_H_
#define TAVRY_DEVHUB_DEVHUB_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "httpserve/message.h"
#include "httpserve/server.h"

namespace tavry::devhub {

class DevHub {
 public:
  enum class Fault {
    kNone,
    kUnavailable,    // 503 with a body that is no JSON
    kNoContent,      // 204 with no body
    kOversize,       // 200 with a JSON body over 4 MiB
    kHold,           // no answer until the hub stops
    kRefuseAll,      // every credential refused with 401
    kRefuseInvites,  // every new invitation refused with 409; the rest answered as usual
  };
  struct Seen {
    std::string method, target, authorization, body;
  };

  // Listens on 127.0.0.1 at `port` (0: a free one).
  explicit DevHub(uint16_t port = 0);
  ~DevHub();
  DevHub(const DevHub&) = delete;
  DevHub& operator=(const DevHub&) = delete;

  std::string URL() const;
  uint16_t Port() const { return port_; }

  // Makes the organisation `customer` with an owner; the owner's credential.
  std::string AddOrganisation(std::string_view customer);
  // Adds a member of `role` with the id `member` to `customer`; its credential.
  std::string AddMember(std::string_view customer, std::string_view member, std::string_view role);
  // An open invitation's secret, made as its owner would.
  std::string Invite(std::string_view customer, std::string_view role);
  void SetFault(Fault fault);
  // Every request in the order it came.
  std::vector<Seen> Requests();
  // The answer to one request, as the server gives it.
  httpserve::HttpResponse Handle(const httpserve::HttpRequest& req);

 private:
  struct Member {
    std::string customer, role, invite, credential;
    int64_t created_at = 0;
  };
  struct Invitation {
    std::string customer, id, secret, role;
    int64_t created_at = 0, expires_at = 0;
    bool used = false;
  };
  httpserve::HttpResponse Route(const httpserve::HttpRequest& req)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  httpserve::HttpResponse Redeem(const httpserve::HttpRequest& req)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  httpserve::HttpResponse Managed(const httpserve::HttpRequest& req, const Member& caller)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  httpserve::HttpResponse List(const std::string& customer) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  Invitation& NewInvitation(std::string_view customer, std::string_view role, int64_t days)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  base::Mutex mu_;
  Fault fault_ ABSL_GUARDED_BY(mu_) = Fault::kNone;
  std::map<std::string, Member> members_ ABSL_GUARDED_BY(mu_);                    // by member id
  std::map<std::string, std::string, std::less<>> by_cred_ ABSL_GUARDED_BY(mu_);  // to member id
  std::vector<Invitation> invites_ ABSL_GUARDED_BY(mu_);
  std::vector<Seen> seen_ ABSL_GUARDED_BY(mu_);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::unique_ptr<httpserve::Server> server_;
  std::thread serving_;
};

}  // namespace tavry::devhub

#endif  // TAVRY_DEVHUB_DEVHUB_H_
