// The organisation area's entries for the front end: the person's memberships, an invitation's
// preview, joining and leaving, the organisations this person manages, their groups, and the
// vault invitations they left. Each finds the identity folder first; without one, listing and
// previewing answer empty results and joining and leaving refuse, and the rest pass the empty
// folder on.
//
//   TAVRY_ASSIGN_OR_RETURN(MembershipView joined, JoinRealm(person, link, password));
//   for (const MembershipView& m : Memberships(person)) ...
//
// Thread safety: any thread, as joining.h.
#ifndef TAVRY_ORGS_FRONT_ENTRIES_H_
#define TAVRY_ORGS_FRONT_ENTRIES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "orgs/managed_realms.h"
#include "orgs/realm_invitations.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

// JSON: "customer", "hub", "owner", "role".
struct MembershipView {
  std::string customer, hub, owner, role;
  friend bool operator==(const MembershipView&, const MembershipView&) = default;
};

// JSON: "customer", "owner", "role" as the invitation has them, and "member": whether the person
// is a current member of that organisation already.
struct RealmInvitePreview {
  std::string customer, owner, role;
  bool member = false;
};

// The identity folder; empty when there is none.
std::string PersonDir(const reconcile::PersonContext& person);

MembershipView ViewOf(const vsync::Membership& m);

// The memberships not ended: owners first, then by owner's name in byte order.
std::vector<MembershipView> Memberships(reconcile::PersonContext& person);
// OpenRealmInvite's error unchanged.
base::Result<RealmInvitePreview> PreviewRealmInvite(reconcile::PersonContext& person,
                                                    std::string_view link,
                                                    std::string_view password);
// Redeems the invitation of `link`, then runs the memberships' upkeep at once
// (SettleMembershipsNow).
base::Result<MembershipView> JoinRealm(reconcile::PersonContext& person, std::string_view link,
                                       std::string_view password);
base::Result<void> LeavePlan(reconcile::PersonContext& person, std::string_view org);

std::vector<ManagedRealm> RealmsManaged(reconcile::PersonContext& person);
base::Result<std::vector<vsync::RealmGroup>> RealmGroupsOf(reconcile::PersonContext& person,
                                                           std::string_view org);
base::Result<std::string> ApplyRealmGroupOf(reconcile::PersonContext& person, std::string_view org,
                                            std::string group, std::string_view name,
                                            std::vector<std::string> members, bool remove);
std::vector<RealmInvitation> MyRealmInvitations(reconcile::PersonContext& person);
base::Result<void> DismissMyRealmInvitation(reconcile::PersonContext& person, std::string_view org,
                                            std::string_view hash);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_FRONT_ENTRIES_H_
