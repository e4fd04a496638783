#include "orgs/front_entries.h"

#include <algorithm>

#include "orgs/joining.h"
#include "orgs/person_cache.h"
#include "vsync/realm/realm_invite.h"

namespace tavry::orgs {

std::string PersonDir(const reconcile::PersonContext& person) {
  auto dir = person.IdentityDir();
  return dir.ok() ? *dir : std::string();
}

MembershipView ViewOf(const vsync::Membership& m) {
  return MembershipView{m.org, m.hub, m.owner_name, m.role};
}

std::vector<MembershipView> Memberships(reconcile::PersonContext& person) {
  std::vector<MembershipView> out;
  std::string dir = PersonDir(person);
  if (dir.empty()) return out;
  auto set = PersonSnapshot(person, dir);
  if (!set.ok()) return out;
  for (const vsync::Membership& m : (*set)->memberships) {
    if (m.ended_at == 0) out.push_back(ViewOf(m));
  }
  std::sort(out.begin(), out.end(), [](const MembershipView& a, const MembershipView& b) {
    bool ao = a.role == "owner", bo = b.role == "owner";
    if (ao != bo) return ao;
    return a.owner < b.owner;
  });
  return out;
}

base::Result<RealmInvitePreview> PreviewRealmInvite(reconcile::PersonContext& person,
                                                    std::string_view link,
                                                    std::string_view password) {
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
  TAVRY_ASSIGN_OR_RETURN(vsync::Membership m, RedeemRealmInvite(person, PersonDir(person), invite));
  return ViewOf(m);
}

base::Result<void> LeavePlan(reconcile::PersonContext& person, std::string_view org) {
  return LeaveRealm(person, PersonDir(person), org);
}

}  // namespace tavry::orgs
