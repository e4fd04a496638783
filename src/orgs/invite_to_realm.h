// Inviting somebody into an organisation and withdrawing the invitation, kept in step at the
// membership service (the invitation), the people document (the person's record) and the home
// node (the invitation's inbox). An invitation the service made but that cannot be linked or
// recorded is withdrawn at the service again.
//
//   RealmInviteRequest req{.name = "Bea", .grants = {{vault_hex, "writer"}}, .days = 7};
//   TAVRY_ASSIGN_OR_RETURN(RealmInviteMade made, InviteToRealm(person, dir, "acme", req));
//   TAVRY_RETURN_IF_ERROR(WithdrawRealmInvite(person, dir, "acme", made.invite));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_INVITE_TO_REALM_H_
#define TAVRY_ORGS_INVITE_TO_REALM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kInviteNeedsName[] = "an invitation is for somebody: give their name";
inline constexpr int64_t kMostInviteDays = 90;

struct RealmInviteRequest {
  std::string name, email;
  std::map<std::string, std::string> grants;  // vault id to "", "reader" or "writer"
  std::string role;                           // empty for "member"
  std::string password;                       // seals the link when not empty
  int64_t days = 0;  // 1 to kMostInviteDays; 0 leaves the validity to the service
  // Completes the new record before it is stored, when given.
  std::function<void(vsync::RealmPerson&)> complete;
};

struct RealmInviteMade {
  std::string link, invite;
};

// The link of invitation `id` with `secret` offering `role`, sealed with `password` when one is
// given, naming the inbox's closing time `box_until` (0: no inbox), at the web origin of the home
// node.
base::Result<std::string> InvitationLink(const RealmManager& m, const std::string& id,
                                         const std::string& secret, const std::string& role,
                                         std::string_view password, int64_t box_until);

// Makes the invitation, opens its inbox, links it, records the person and arms the join watch.
// Refusals before the service is asked: the manager's, kInviteNeedsName, ValidGrants's,
// kOwnerOnlyText for an admin inviting an "admin" or "owner", "no such role %q", "an invitation
// admits for 1 to 90 days". Then "making the invitation: %w", the link's error, or "writing down
// who the invitation is for: %w".
base::Result<RealmInviteMade> InviteToRealm(reconcile::PersonContext& person,
                                            const std::string& dir, const std::string& org,
                                            const RealmInviteRequest& req);

// Withdraws invitation `invite` at the service (its error unchanged), stamps its record removed
// and closes its inbox. A record that is absent or removed already is left alone and no inbox is
// closed.
base::Result<void> WithdrawRealmInvite(reconcile::PersonContext& person, const std::string& dir,
                                       const std::string& org, const std::string& invite);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_INVITE_TO_REALM_H_
