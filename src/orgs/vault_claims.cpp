/*
 * Claims are brought up to the current generation in two passes: a look at the document already in
 * hand decides whether an edit is worth making, and the edit then decides again, vault by vault,
 * on the copy EditDoc hands it. ClaimDue is the test both passes share.
 */
#include "orgs/vault_claims.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "identity/scope_text.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

std::optional<vsync::VaultID> ClaimDue(std::string_view key, const vsync::RealmVaultEntry& vault,
                                       uint32_t gen) {
  // At generation 3 a claim of generation 2 is due and one of generation 3 is not, but an empty
  // claim is due even where `claim_gen` already reads 3.
  if (vault.removed != 0 || vault.deleted != 0 ||
      (!vault.claim.empty() && vault.claim_gen == gen)) {
    return std::nullopt;
  }
  return identity::ParseScope(key);  // vault and scope ids are written alike
}

bool ResignClaims(vsync::RealmDoc& doc, const vsync::Realm& realm) {
  bool changed = false;
  for (auto& [key, vault] : doc.vaults) {
    std::optional<vsync::VaultID> id = ClaimDue(key, vault, realm.gen);
    if (!id) continue;
    std::vector<uint8_t> claim = realm.ClaimVault(*id);
    // Claims replaced earlier in the loop stay in `doc`, so the result must still tell of them.
    if (claim.empty()) return changed;
    vault.claim = std::move(claim);
    vault.claim_gen = realm.gen;
    vault.updated_at = reconcile::StampAfter(vault.updated_at);
    changed = true;
  }
  return changed;
}

void SignVaultClaims(const RealmManager& m, const vsync::RealmDoc& doc) {
  // Generation 0's claims stay as they were made.
  if (!m.owner() || m.realm()->Generation0()) return;
  const vsync::Realm& realm = *m.realm();
  if (std::none_of(doc.vaults.begin(), doc.vaults.end(), [&](const auto& v) {
        return ClaimDue(v.first, v.second, realm.gen).has_value();
      })) {
    return;
  }
  base::Result<RealmDocument> signed_doc =
      m.EditDoc([&](RealmDocument& fresh) { return ResignClaims(fresh.doc, realm); });
  if (!signed_doc.ok()) {
    base::Logf("[sync] realm: signing the plan's vaults' claims under its current generation: {}",
               signed_doc.error().Text());
  }
}

}  // namespace tavry::orgs
