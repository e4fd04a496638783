/*
 * Changes a member's role by writing the member's record again with a new role, admitter and
 * certificate. SetScopeMemberRole takes any scope and sends the home scope to SetHomeMemberRole,
 * the others to the sharing code. The home path makes its checks on one loaded copy of the
 * membership, then signs the record and hands it to HomeRights to write, so a refused change
 * returns before EditStatements is reached.
 */
#include "keygen/member_roles.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/crypto.h"
#include "keygen/home_admin.h"
#include "keygen/member_removal.h"
#include "membership/members_list.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/scope_members.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {

base::Result<void> SetHomeMemberRole(reconcile::Coordinator& vault, const std::string& key,
                                     base::Role role) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr || rights->Identity() == nullptr) return ErrNoSigningKey;
  const std::shared_ptr<const membership::VaultIdentity> identity = rights->Identity();
  const vsync::ScopeID home = vault.VaultId();
  TAVRY_ASSIGN_OR_RETURN(const crdt::Doc doc,
                         reconcile::ScopeStore::Of(vault).Load(vsync::kHomeManifestID));
  TAVRY_RETURN_IF_ERROR(MayRotateHome(doc, home, identity.get()));
  std::optional<vident::User> by = HomeAdmitter(doc, home, identity.get());
  if (!by) return ErrOnlyOwnerOrAdmin;
  const notedoc::MemberMap members = notedoc::Members(doc);
  // The key may be a person id, so the lookups and the edit below use the resolved member id.
  const std::string member = ResolveMemberKey(members, key);
  auto it = members.find(member);
  // An inactive record counts as no member, so a role change cannot bring a removed member back.
  if (it == members.end() || !it->second.Active()) {
    return base::Error::New(
        fmt::format("{} is not a member of this vault", membership::Fingerprint(member)));
  }
  if (membership::HomeUserIDs(*identity).contains(member)) {
    return base::Error::New("you cannot change your own role; another owner has to");
  }
  const int own = notedoc::Rank(members.at(by->id.Hex()).role);
  // Both the new and the present rank are held against the admitter's. With own at 2, moving a
  // member from 1 to 3 fails the first test and from 3 to 1 the second; equal ranks pass.
  if (base::RankOf(role) > own || notedoc::Rank(it->second.role) > own) {
    return base::Error::New(std::string(membership::kNotAboveOwnRole));
  }
  // Starting from the present record carries over the fields not set below. With the clock at 900
  // and the old admission at 1000, added_at becomes 1001.
  notedoc::Member rec = it->second;
  rec.role = base::RoleWord(role);
  rec.added_by = by->id.Hex();
  // Strictly later than the admission it replaces, so that every copy takes this one.
  rec.added_at = std::max(base::NowUnixMillis(), it->second.added_at + 1);
  // Sign only once role, added_by and added_at are set: the binding is built from rec as it stands
  // here.
  const auto cert =
      base::Ed25519Sign(by->sign_priv.span(), notedoc::MemberBinding(base::Hex(home), rec));
  rec.cert.assign(cert.begin(), cert.end());
  TAVRY_RETURN_IF_ERROR(rights->EditStatements(
      std::nullopt, [&](crdt::Doc& d) { return notedoc::ReadmitMemberAs(d, member, rec); }));
  return base::Ok();
}

base::Result<void> SetScopeMemberRole(reconcile::Coordinator& vault, const std::string& member,
                                      base::Role role, const vsync::ScopeID& scope) {
  if (scope == vault.VaultId()) return SetHomeMemberRole(vault, member, role);
  return sharing::SetScopeMemberRole(vault, member, role, scope);
}

}  // namespace tavry::keygen
