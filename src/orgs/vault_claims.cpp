#include "orgs/vault_claims.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "identity/scope_text.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

std::optional<vsync::VaultID> ClaimDue(const vsync::RealmVaultEntry& vault, uint32_t gen) {
  if (vault.removed != 0 || vault.deleted != 0 ||
      (!vault.claim.empty() && vault.claim_gen == gen)) {
    return std::nullopt;
  }
  return identity::ParseScope(vault.vault);  // vault and scope ids are written alike
}

void SignVaultClaims(const RealmManager& m, const vsync::RealmDoc& doc) {
  if (!m.owner()) return;
  const vsync::Realm& realm = *m.realm();
  if (std::none_of(doc.vaults.begin(), doc.vaults.end(),
                   [&](const auto& v) { return ClaimDue(v.second, realm.gen).has_value(); })) {
    return;
  }
  base::Result<RealmDocument> signed_doc = m.EditDoc([&](RealmDocument& fresh) {
    bool changed = false;
    for (auto& [key, vault] : fresh.doc.vaults) {
      std::optional<vsync::VaultID> id = ClaimDue(vault, realm.gen);
      if (!id) continue;
      vault.claim = realm.ClaimVault(*id);
      vault.claim_gen = realm.gen;
      vault.updated_at = reconcile::StampAfter(vault.updated_at);
      changed = true;
    }
    return changed;
  });
  if (!signed_doc.ok()) {
    base::Logf("[sync] realm: signing the plan's vaults' claims under its current generation: {}",
               signed_doc.error().Text());
  }
}

}  // namespace tavry::orgs
