// The keys of scopes as the keyring holds them: one scope's key chain (ScopeKeys) and everything
// known about shared scopes (ScopeSet). Installed sets are never changed again; a change installs
// a new set.
#ifndef TAVRY_VSYNC_KEYS_KEY_SCOPES_H_
#define TAVRY_VSYNC_KEYS_KEY_SCOPES_H_

#include <cstdint>
#include <map>
#include <vector>

#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

struct ScopeKeys {
  uint16_t gen = 0;                      // the scope's current key generation
  std::map<uint16_t, base::Key32> keys;  // keys held directly, by generation
  std::vector<uint8_t> bucket_admin;     // the bucket-administration public key, when set
  uint16_t bucket_admin_from = 0;
  ScopeID parent{};                    // zero: no parent
  std::map<uint16_t, uint16_t> under;  // generation -> the parent's generation it derives from
  ScopeID vault{};
  std::vector<uint8_t> realm_claim;

  bool Derivable() const { return !IsZero(parent) && !under.empty(); }
};

struct ScopeSet {
  std::map<ScopeID, ScopeKeys> scopes;                      // never the home scope once installed
  std::map<NoteID, ScopeID> owner;                          // absent: the home scope
  std::map<NoteID, std::map<uint32_t, base::Key32>> wraps;  // by packed generation
  std::map<NoteID, uint16_t> note_gen;                      // absent: 0
  std::map<NoteID, ScopeID> scope_docs;                     // built by SetScopes
};

// The organisation claims on a vault (their formats and checks belong to the organisation
// records). The keyring only asks these three questions.
class RealmClaims {
 public:
  virtual ~RealmClaims() = default;
  // The realm's public key when `claim` verifies for `vault`, else nothing.
  virtual std::optional<std::vector<uint8_t>> VerifyRealmClaim(base::ByteSpan claim,
                                                               const VaultID& vault) const = 0;
  // Whether `offered` should replace `held` for `vault`.
  virtual bool LaterClaim(base::ByteSpan held, base::ByteSpan offered,
                          const VaultID& vault) const = 0;
  // The realm's identity when `claim` verifies, else the vault id.
  virtual std::array<uint8_t, 16> IdentitySpaceOf(base::ByteSpan claim,
                                                  const VaultID& vault) const = 0;
};

// Until organisation records exist, no claim verifies: every vault is its own identity space.
class NoRealmClaims final : public RealmClaims {
 public:
  std::optional<std::vector<uint8_t>> VerifyRealmClaim(base::ByteSpan,
                                                       const VaultID&) const override {
    return std::nullopt;
  }
  bool LaterClaim(base::ByteSpan, base::ByteSpan, const VaultID&) const override { return false; }
  std::array<uint8_t, 16> IdentitySpaceOf(base::ByteSpan, const VaultID& vault) const override {
    return vault;
  }
};

// Signs an organisation's claim on a new vault.
class VaultClaimer {
 public:
  virtual ~VaultClaimer() = default;
  virtual std::vector<uint8_t> ClaimVault(const VaultID& vault) = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEY_SCOPES_H_
