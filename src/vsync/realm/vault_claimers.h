// The organisation as the key ring's claimer of a vault it mints (VaultClaimer, keys/key_scopes.h):
// an owner holding a generation claims with that generation's own key, an administrator with the
// claim key that a generation certified.
//
//   RealmVaultClaimer claimer(realm);
//   TAVRY_ASSIGN_OR_RETURN(MadeRing made, NewVaultIn(&claimer));   // its claim names `realm`
//   made.ring->IdentitySpace(RealmClaimRules());                   // the organisation's space
//
// Thread safety: each holds a plain value and keeps no other state; ClaimVault may run on any
// thread at once (AdminVaultClaimer's clock must allow it).
#ifndef TAVRY_VSYNC_REALM_VAULT_CLAIMERS_H_
#define TAVRY_VSYNC_REALM_VAULT_CLAIMERS_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "vsync/ids/ids.h"
#include "vsync/keys/key_scopes.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm.h"

namespace tavry::vsync {

// Claims with Realm::ClaimVault: 96 bytes at generation 0, 199 above; an empty claim above
// generation 0 when the root seed is not held (the vault is then claimed by no organisation).
class RealmVaultClaimer final : public VaultClaimer {
 public:
  explicit RealmVaultClaimer(const Realm& realm) : realm_(realm) {}
  std::vector<uint8_t> ClaimVault(const VaultID& vault) override;

 private:
  Realm realm_;
};

// Claims with AdminClaimer::ClaimVault: 208 bytes when generation 0 certified the claim key, 311
// above. The certificate's end is not checked here: a claim made after it does not verify.
class AdminVaultClaimer final : public VaultClaimer {
 public:
  explicit AdminVaultClaimer(AdminClaimer admin) : admin_(std::move(admin)) {}
  std::vector<uint8_t> ClaimVault(const VaultID& vault) override;

 private:
  AdminClaimer admin_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_VAULT_CLAIMERS_H_
