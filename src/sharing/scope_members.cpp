/*
 * Works out which rank a person really holds in a shared scope and lets managers change another
 * member's role on that basis. CertifiedRank is the common ground: MayNameIn and
 * SetScopeMemberRole both compare its result with the managing rank. SetScopeMemberRole checks
 * inside the edit callback, against the very document it then changes, so the decision and the
 * write see the same members.
 */
#include "sharing/scope_members.h"

#include <fmt/format.h>

#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "identity/person_in_vault.h"
#include "membership/manifest_read.h"
#include "membership/rights/member_chain.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::sharing {
namespace {

// The lowest rank that may manage members. It is compared with ranks from the document's role
// words and stands beside base::RankOf below, so both scales have to agree.
constexpr int kManageRank = 4;

base::Error NotAboveOwnRole() {
  return base::Error::New(std::string(membership::kNotAboveOwnRole));
}

// This person's user in the scope; none without an identity.
std::optional<vident::User> SelfIn(reconcile::Coordinator& vault, const vsync::ScopeID& scope) {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault);
  if (person == nullptr || person->Current() == nullptr) return std::nullopt;
  return person->IdentityIn(scope);
}

}  // namespace

// For messages only: two long ids with the same first eight characters look alike.
std::string ShortMemberID(const std::string& id) {
  return id.size() > 7 ? id.substr(0, 4) + " " + id.substr(4, 4) : id;
}

// Absent, inactive and uncertified members all give 0, so callers need only compare ranks.
int CertifiedRank(reconcile::Coordinator& vault, const crdt::Doc& doc, const std::string& member,
                  const vsync::ScopeID& scope) {
  const notedoc::MemberMap members = notedoc::Members(doc);
  auto me = members.find(member);
  if (me == members.end() || !me->second.Active()) return 0;
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  // A missing HomeRights and an unpinned scope both give empty bytes, the case in which the
  // document's own founder is used.
  const membership::rights::Bytes pinned =
      home == nullptr ? membership::rights::Bytes{}
                      : home->Pins().Pinned(scope).value_or(membership::rights::Bytes{});
  // The role word in a record is not enough: it counts only if the member's certificate leads back
  // to the founder.
  if (!membership::rights::CertifiedMembers(membership::ReadMembership(doc), pinned)
           .contains(member)) {
    return 0;
  }
  return notedoc::Rank(me->second.role);
}

// The answer holds only for the document passed in; an edit made later has to check again.
base::Result<void> MayNameIn(reconcile::Coordinator& vault, const crdt::Doc& doc,
                             const vsync::ScopeID& scope) {
  const std::optional<vident::User> self = SelfIn(vault, scope);
  if (!self) return base::Error::New(std::string(membership::kNoSigningKey));
  if (CertifiedRank(vault, doc, self->id.Hex(), scope) < kManageRank) return NotAboveOwnRole();
  return base::Ok();
}

base::Result<void> SetScopeMemberRole(reconcile::Coordinator& vault, const std::string& member,
                                      base::Role role, const vsync::ScopeID& scope) {
  const std::optional<vident::User> self = SelfIn(vault, scope);
  if (!self) return base::Error::New(std::string(membership::kNoSigningKey));
  const std::string self_id = self->id.Hex();
  const std::string scope_hex = membership::HexScope(scope);
  return membership::ScopeRegistry::Of(vault)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        const notedoc::MemberMap members = notedoc::Members(doc);
        auto it = members.find(member);
        const int mine = CertifiedRank(vault, doc, self_id, scope);
        // Taken from the record as written, certified or not, so a member whose certificate fails
        // still counts with their full role.
        const int present = it == members.end() ? 0 : notedoc::Rank(it->second.role);
        // With `mine` at 4, a target at 5 or a new role of 5 is refused, while 4 and 4 pass.
        // Coming first, this gives a caller without the right the same error whether or not the
        // member exists.
        if (mine < kManageRank || mine < present || mine < base::RankOf(role)) {
          return NotAboveOwnRole();
        }
        if (it == members.end() || !it->second.Active()) {
          return base::Error::New(fmt::format("{} is not in this share", ShortMemberID(member)));
        }
        if (member == self_id) {
          return base::Error::New("you cannot change your own role; another administrator has to");
        }
        notedoc::Member rec = it->second;
        rec.role = base::RoleWord(role);
        // A role chosen in the share is the share's own: as a carried member, the next pass
        // from the parent would put the parent's role back.
        rec.origin.clear();
        rec.added_by = self_id;
        // Strictly later than the record it replaces, even when this clock is behind: an old time
        // of 5000 and a clock at 4200 give 5001.
        rec.added_at = std::max(base::NowUnixMillis(), it->second.added_at + 1);
        // Signed after the role, origin, adder and time are set, since the binding is built from
        // the record as it will be stored.
        const auto cert =
            base::Ed25519Sign(self->sign_priv.span(), notedoc::MemberBinding(scope_hex, rec));
        rec.cert.assign(cert.begin(), cert.end());
        return notedoc::ReadmitMemberAs(doc, member, rec);
      });
}

}  // namespace tavry::sharing
