/*
 * Looks up the person's identity folder and passes it to the joining, managing, group and
 * invitation functions, turning membership records into the views the front end receives. Nothing
 * is kept between calls: the folder is resolved afresh, and a failed lookup becomes an empty
 * string. Listing and previewing test for that string themselves, while joining, leaving, groups
 * and invitations hand it down and return whatever the function below answers. Joining has a
 * second step, the upkeep, which runs once the invitation has been redeemed.
 */
#include "orgs/front_entries.h"

#include <algorithm>
#include <utility>

#include "orgs/joining.h"
#include "orgs/membership_upkeep.h"
#include "orgs/person_cache.h"
#include "orgs/realm_groups.h"
#include "vsync/realm/realm_invite.h"

namespace tavry::orgs {

// The lookup's error is dropped here, so an empty string is the one sign callers get that there is
// no folder.
std::string PersonDir(const reconcile::PersonContext& person) {
  auto dir = person.IdentityDir();
  return dir.ok() ? *dir : std::string();
}

// The initialiser is positional and the four fields are strings, so a changed order would still
// compile; the record's `org` becomes `customer`.
MembershipView ViewOf(const vsync::Membership& m) {
  return MembershipView{m.org, m.hub, m.owner_name, m.role};
}

std::vector<MembershipView> Memberships(reconcile::PersonContext& person) {
  std::vector<MembershipView> out;
  std::string dir = PersonDir(person);
  if (dir.empty()) return out;
  auto set = PersonSnapshot(person, dir);
  // An unreadable person set looks the same to the caller as a person without memberships.
  if (!set.ok()) return out;
  for (const vsync::Membership& m : (*set)->memberships) {
    if (m.ended_at == 0) out.push_back(ViewOf(m));
  }
  std::sort(out.begin(), out.end(), [](const MembershipView& a, const MembershipView& b) {
    // Compares the owner flag before the name, so an owner entry of "Zoe" precedes a member entry
    // of "Ada". Entries equal in both have no fixed order, as std::sort is not stable.
    bool ao = a.role == "owner", bo = b.role == "owner";
    if (ao != bo) return ao;
    return a.owner < b.owner;
  });
  return out;
}

base::Result<RealmInvitePreview> PreviewRealmInvite(reconcile::PersonContext& person,
                                                    std::string_view link,
                                                    std::string_view password) {
  // A link that does not open is an error even without an identity folder; past this point nothing
  // fails, and a missing folder or set just leaves `member` false.
  TAVRY_ASSIGN_OR_RETURN(vsync::RealmInvite invite, vsync::OpenRealmInvite(link, password));
  RealmInvitePreview view{invite.org, invite.owner, invite.role, false};
  std::string dir = PersonDir(person);
  if (dir.empty()) return view;
  if (auto set = PersonSnapshot(person, dir); set.ok()) {
    (void)LiveMembership(**set, invite.org, &view.member);
  }
  return view;
}

base::Result<MembershipView> JoinRealm(reconcile::PersonContext& person, std::string_view link,
                                       std::string_view password) {
  TAVRY_ASSIGN_OR_RETURN(vsync::RealmInvite invite, vsync::OpenRealmInvite(link, password));
  // A refused redemption returns here, before any upkeep runs.
  TAVRY_ASSIGN_OR_RETURN(vsync::Membership m, RedeemRealmInvite(person, PersonDir(person), invite));
  // The new membership pins the plan's chain and settles at once, not at the next upkeep.
  SettleMembershipsNow(person);
  // Built from the membership the redemption returned; the set is not read again after settling.
  return ViewOf(m);
}

base::Result<void> LeavePlan(reconcile::PersonContext& person, std::string_view org) {
  return LeaveRealm(person, PersonDir(person), org);
}

std::vector<ManagedRealm> RealmsManaged(reconcile::PersonContext& person) {
  const std::string dir = PersonDir(person);
  return dir.empty() ? std::vector<ManagedRealm>{} : ManagedRealms(person, dir);
}

base::Result<std::vector<vsync::RealmGroup>> RealmGroupsOf(reconcile::PersonContext& person,
                                                           std::string_view org) {
  return RealmGroups(person, PersonDir(person), org);
}

base::Result<std::string> ApplyRealmGroupOf(reconcile::PersonContext& person, std::string_view org,
                                            std::string group, std::string_view name,
                                            std::vector<std::string> members, bool remove) {
  return ApplyRealmGroup(person, PersonDir(person), org, std::move(group), name, std::move(members),
                         remove);
}

std::vector<RealmInvitation> MyRealmInvitations(reconcile::PersonContext& person) {
  return RealmInvitations(person, PersonDir(person));
}

base::Result<void> DismissMyRealmInvitation(reconcile::PersonContext& person, std::string_view org,
                                            std::string_view hash) {
  return DismissRealmInvitation(person, PersonDir(person), org, hash);
}

}  // namespace tavry::orgs
