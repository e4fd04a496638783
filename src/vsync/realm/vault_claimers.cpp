/*
 * Hands each request to the claimer's own realm or admin value and returns its claim unchanged.
 */
#include "vsync/realm/vault_claimers.h"

namespace tavry::vsync {

std::vector<uint8_t> RealmVaultClaimer::ClaimVault(const VaultID& vault) {
  return realm_.ClaimVault(vault);
}

std::vector<uint8_t> AdminVaultClaimer::ClaimVault(const VaultID& vault) {
  return admin_.ClaimVault(vault);
}

}  // namespace tavry::vsync
