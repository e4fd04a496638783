// The client of an organisation's membership service: the roster of its members and its open
// invitations, reached at the organisation's hub address. Joining, leaving and the organisation's
// managers reach the service only through it.
//
//   HubClient hub(TrimHub(invite.hub), "");
//   TAVRY_ASSIGN_OR_RETURN(MemberRedeemed joined, hub.MemberRedeem(invite.secret));
//   HubClient mine(TrimHub(invite.hub), joined.credential);
//   TAVRY_RETURN_IF_ERROR(mine.MemberLeave());
//
// Every request has a 30-second limit, follows no redirect and reads at most 4 MiB of the reply.
// The credential travels only on "/v1/" paths, and every request is refused unless the hub is
// https or a loopback host: a redemption's reply is itself a credential.
//
// Thread safety: a HubClient is a plain value; each call runs on the caller's thread.
#ifndef TAVRY_HUBACCOUNT_MEMBERS_H_
#define TAVRY_HUBACCOUNT_MEMBERS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tavry::hubaccount {

inline const base::Error ErrHubCredential =
    base::Error::New("the hub does not recognize this vault's credential");
inline const base::Error ErrUsedInvitation =
    base::Error::New("this invitation is used, withdrawn or expired");

// A redemption answered 2xx without a credential or a member id.
inline const base::Error ErrRedeemedNothing =
    base::Error::New("the hub redeemed the invitation without a credential or a member id");

inline constexpr size_t kMaxMemberReply = 4 << 20;

// `address` without white space around it and without any trailing "/".
std::string TrimHub(std::string_view address);

// The HTTP status behind an error of HubClient::Call: 401 for the credential error through any
// wrapping; the number of a text that begins "the hub answered <n>:"; else 0.
int HubStatus(const base::Result<void>& result);
int HubStatus(const base::Error& err);

struct MemberRedeemed {
  std::string credential;
  std::string member;
  std::string role;      // not read by the program
  std::string customer;  // "me"."customer": the organisation's id at the service
};

struct MemberInvite {
  std::string id;
  std::string secret;
  int64_t expires_at = 0;
};

struct MemberEntry {
  std::string id;
  std::string invite;  // the invitation the member redeemed; empty when none
  int64_t created_at = 0;
  bool joined = false;
  std::string role;
};

struct MemberInviteState {
  std::string id;
  std::string role;
  int64_t created_at = 0;
  int64_t expires_at = 0;
};

struct MemberList {
  std::vector<MemberEntry> members;
  std::vector<MemberInviteState> invites;
};

class HubClient {
 public:
  using Json = nlohmann::ordered_json;

  // `hub` as TrimHub left it; `cred` empty when the caller holds none.
  HubClient(std::string hub, std::string cred) : hub_(std::move(hub)), cred_(std::move(cred)) {}

  const std::string& hub() const { return hub_; }

  // One request of `method` ("GET", "POST" or "DELETE") to the hub followed by `path`, with
  // `body` as JSON when given; a 2xx reply decoded into `reply` when given, else dropped. Other
  // statuses: ErrHubCredential wrapped as "<its text>: <reason>" for 401, else "the hub answered
  // <code>: <reason>", the reason being the reply's "error", or the status line without one.
  base::Result<void> Call(std::string_view method, std::string_view path, const Json* body,
                          Json* reply) const;

  // The member routes. Ids are percent-encoded into their path segment.
  // 404: ErrUsedInvitation; a reply without a credential or member id: ErrRedeemedNothing.
  base::Result<MemberRedeemed> MemberRedeem(std::string_view secret) const;
  base::Result<MemberInvite> MemberInviteAs(int64_t days, std::string_view role) const;
  base::Result<MemberInvite> MemberInviteDefault() const;  // the service's lifetime and role
  base::Result<std::string> MemberRole(std::string_view member, std::string_view role) const;
  base::Result<void> MemberRemove(std::string_view member) const;    // 404 counts as done
  base::Result<void> InviteWithdraw(std::string_view invite) const;  // 404 counts as done
  base::Result<void> MemberLeave() const;                            // 401 counts as done
  base::Result<MemberList> Members() const;

 private:
  base::Result<MemberInvite> Invite(const Json& request) const;

  std::string hub_;
  std::string cred_;
};

}  // namespace tavry::hubaccount

#endif  // TAVRY_HUBACCOUNT_MEMBERS_H_
