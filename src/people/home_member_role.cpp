/*
 * Replaces a member's record in the vault with a copy that carries the new role and a fresh
 * signature. The role name and the signing identity are checked first; the checks that depend on
 * the member list run inside the edit, on the same document that receives the record. A refusal
 * there returns before ReadmitMemberAs is called.
 */
#include "people/home_member_role.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "keygen/home_admin.h"
#include "membership/confirm_member.h"
#include "membership/members_list.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::membership {

base::Result<void> SetHomeMemberRole(reconcile::Coordinator& vault, const std::string& member,
                                     const std::string& role) {
  if (notedoc::Rank(role) == 0) return base::Error::New(fmt::format("{:?} is not a role", role));
  HomeRights* rights = HomeRights::Of(vault);
  if (rights == nullptr || rights->Identity() == nullptr) return keygen::ErrNoSigningKey;
  // This shared pointer keeps the identity alive while the edit below works with its raw pointer.
  const std::shared_ptr<const VaultIdentity> identity = rights->Identity();
  const vsync::ScopeID home = vault.VaultId();
  base::Result<bool> edited =
      rights->EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        TAVRY_RETURN_IF_ERROR(keygen::MayRotateHome(doc, home, identity.get()));
        std::optional<vident::User> by = keygen::HomeAdmitter(doc, home, identity.get());
        if (!by) return keygen::ErrOnlyOwnerOrAdmin;
        const notedoc::MemberMap members = notedoc::Members(doc);
        auto it = members.find(member);
        if (it == members.end() || !it->second.Active()) {
          return base::Error::New(
              fmt::format("{} is not a member of this vault", Fingerprint(member)));
        }
        if (HomeUserIDs(*identity).contains(member)) return base::Error::New(kNotOwnRole);
        // Both the new role and the member's present one are held against the admitter's rank, and
        // equal rank passes. With an own rank of 3, a role of rank 4 cannot be given and a member
        // of rank 4 cannot be lowered.
        const int own = notedoc::Rank(members.at(by->id.Hex()).role);
        if (notedoc::Rank(role) > own || notedoc::Rank(it->second.role) > own) {
          return base::Error::New(std::string(kAdmitRefused));
        }
        // Starting from the present record carries over the fields not set below.
        notedoc::Member m = it->second;
        m.role = role;
        m.added_by = by->id.Hex();
        m.added_at = base::NowUnixMillis();
        // The signed binding is computed from m, so role, added_by and added_at have to be set
        // before this. A change to a bound field afterwards would leave the certificate not
        // matching the record.
        const auto sig =
            base::Ed25519Sign(by->sign_priv.span(), notedoc::MemberBinding(base::Hex(home), m));
        m.cert.assign(sig.begin(), sig.end());
        return notedoc::ReadmitMemberAs(doc, member, m);
      });
  if (!edited.ok()) return edited.error();
  return base::Ok();
}

}  // namespace tavry::membership
