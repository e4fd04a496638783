// The organisation area's entries for the front end: the person's memberships, an invitation's
// preview, joining and leaving. Each finds the identity folder first; without one, listing and
// previewing answer empty results and joining and leaving refuse.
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
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"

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
base::Result<MembershipView> JoinRealm(reconcile::PersonContext& person, std::string_view link,
                                       std::string_view password);
base::Result<void> LeavePlan(reconcile::PersonContext& person, std::string_view org);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_FRONT_ENTRIES_H_
