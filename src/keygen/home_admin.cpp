/*
 * Decides home administration from the membership document passed in: MayRotateHome turns the lack
 * of a user from HomeAdmitter into an error, and HomeAdmitter puts its candidates through
 * Administers one by one, keeping nothing between calls.
 */
#include "keygen/home_admin.h"

#include "identity/home_chain.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/vault_seams.h"

namespace tavry::keygen {
namespace {

// Admins, maintainers and owners administer; writers and below do not.
constexpr int kAboveWriter = 4;

}  // namespace

bool Administers(const crdt::Reader& doc, const notedoc::MemberMap& members,
                 const vsync::ScopeID& home, const std::string& id) {
  // An id missing from the map is refused; the certificate chain is checked last, only for an
  // active member of sufficient rank.
  auto it = members.find(id);
  return it != members.end() && it->second.Active() &&
         notedoc::Rank(it->second.role) >= kAboveWriter && identity::HomeChainValid(doc, home, id);
}

base::Result<void> MayRotateHome(const crdt::Reader& doc, const vsync::ScopeID& home,
                                 const membership::VaultIdentity* identity) {
  if (identity == nullptr) return ErrNoSigningKey;
  // Tested ahead of the admitter search, which would otherwise report a document without a founder
  // as ErrOnlyOwnerOrAdmin.
  if (notedoc::Founder(doc).size() != 32) return reconcile::ErrNoMembershipYet;
  if (!HomeAdmitter(doc, home, identity)) return ErrOnlyOwnerOrAdmin;
  return base::Ok();
}

std::optional<vident::User> HomeAdmitter(const crdt::Reader& doc, const vsync::ScopeID& home,
                                         const membership::VaultIdentity* identity) {
  if (identity == nullptr) return std::nullopt;
  // Read once, so that all candidates are judged against the same map.
  const notedoc::MemberMap members = notedoc::Members(doc);
  if (Administers(doc, members, home, identity->user.id.Hex())) return identity->user;
  for (const auto& [id, user] : membership::HomeUsersOf(*identity)) {
    if (Administers(doc, members, home, id)) return user;
  }
  return std::nullopt;
}

}  // namespace tavry::keygen
