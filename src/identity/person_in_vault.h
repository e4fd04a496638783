// This person in one open vault: the loaded Identity, held as an atomically swapped pointer, and
// what every signature, authorisation and seal on the person's behalf starts from: the user and
// device keys this device acts with in the vault that holds a scope, which vault that is, and
// the vault's organisation claim and identity space.
//
//   PersonInVault& self = PersonInVault::AttachTo(vault, seams);   // inside OpenOptions::attach
//   std::shared_ptr<const Identity> id = self.Current();          // null: the vault is read-only
//   vident::User there = self.IdentityIn(scope);                  // zero user without identity
//
// The user and device key of a scope are derived once per identity and scope and kept beside the
// identity; a replaced identity starts afresh. Which vault holds a scope and the claims that
// verified are learnt as scopes resolve and live as long as the vault is open; the vault of a
// held scope is also written into "scopes.json", under the folder's one lock of that file.
//
// Thread safety: every method may be called from any task of the vault; `mu_` guards only the
// two maps and is held for no file access.
#ifndef TAVRY_IDENTITY_PERSON_IN_VAULT_H_
#define TAVRY_IDENTITY_PERSON_IN_VAULT_H_

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "identity/founder_trust.h"
#include "identity/identity.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

inline const base::Error ErrNoDeviceToReload =
    base::Error::New("this vault's device.json could not be read");

class PersonInVault final : public reconcile::VaultPart {
 public:
  // REQUIRES: `vault` outlives the part (it does once attached).
  PersonInVault(reconcile::Coordinator& vault, std::shared_ptr<reconcile::PersonContext> person,
                std::optional<vsync::DeviceFile> device);

  // Loads the vault's identity (the person's "user.json", the keyring's identity space, the
  // vault's device file). When that fails, logs "[identity] THIS VAULT IS READ-ONLY on this
  // device: it cannot be signed:" with the error and leaves the vault read-only: the seams'
  // rights answer "reader" for a person this device cannot sign for. Only inside
  // OpenOptions::attach.
  static PersonInVault& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);
  // The attached part; null when none is.
  static PersonInVault* Of(reconcile::Coordinator& vault);

  // The identity now; null when none is loaded.
  std::shared_ptr<const Identity> Current() const { return held_.load()->identity; }
  // Swaps in a new identity whole (after roots were added); the kept derivations go with the old.
  void Replace(std::shared_ptr<const Identity> next);
  // Loads the identity again from the vault's "device.json" as it stands and the identity file
  // the current identity came from, and swaps it in; ErrNoDeviceToReload when the device file
  // cannot be read, else the error of loading, with the current identity left in place.
  base::Result<void> Reload();
  // Who the vault's home rights speak for: this identity, or nobody without one.
  membership::HomeSelf Self() const;
  const std::shared_ptr<reconcile::PersonContext>& person() const { return person_; }
  // The genesis verdicts of this vault's membership documents, kept while it is open.
  GenesisCache& genesis() const { return genesis_; }
  // This vault's id, which is its home scope's.
  vsync::VaultID Home() const { return Ring()->vault_id(); }
  // The loaded identity's roots, copied; without one, those of the person's "user.json".
  std::vector<vident::RootEntry> LocalRoots() const;

  // The person's user in the vault that holds `scope`; the zero user without an identity.
  vident::User IdentityIn(const vsync::ScopeID& scope) const;
  // This device's signing pair there, for its id `device` in this vault: this device's own pair
  // in a scope of this vault, else one derived per vault; both empty (zero) without an identity.
  vident::DeviceKey DeviceKeyIn(const vsync::ScopeID& scope, const vsync::DeviceID& device) const;
  // This device's id there: `device` itself in this vault's scopes, else one of its own per
  // vault.
  vsync::DeviceID DeviceIDIn(const vsync::ScopeID& scope, const vsync::DeviceID& device) const;
  // The vault that holds `scope`: this one for the home and master scopes, else what the held
  // keys, the scopes resolved so far and the scope's membership document say, falling back on
  // the vault this copy is limited to, or this one.
  vsync::VaultID VaultFor(const vsync::ScopeID& scope) const;
  // Records that `vault` holds `scope`, with `claim` when it verifies for that vault; also in
  // "scopes.json" when this device holds the scope's keys (a failed write only logged).
  void NoteScopeVault(base::ByteSpan claim, const vsync::ScopeID& scope,
                      const vsync::VaultID& vault) const;
  // The organisation claim of `vault`: this vault's keyring's own (even empty), one that
  // verified, or one a held scope of that vault carries; nothing otherwise.
  std::optional<std::vector<uint8_t>> ClaimOf(const vsync::VaultID& vault) const;
  // The identity space of `vault`: its verified organisation's identity, else the vault id.
  vsync::VaultID SpaceOf(const vsync::VaultID& vault) const;

 private:
  // The derivations of one identity, kept while it is current.
  struct Derived {
    base::Mutex mu;
    std::map<vsync::ScopeID, vident::User> users ABSL_GUARDED_BY(mu);
    std::map<std::pair<vsync::ScopeID, vsync::DeviceID>, vident::DeviceKey> devices
        ABSL_GUARDED_BY(mu);
  };
  struct Held {
    std::shared_ptr<const Identity> identity;
    std::shared_ptr<Derived> derived = std::make_shared<Derived>();
  };
  vsync::KeyringPtr Ring() const;

  reconcile::Coordinator& vault_;
  const std::shared_ptr<reconcile::PersonContext> person_;
  const std::optional<vsync::DeviceFile> device_;  // the vault's "device.json" at open
  const std::shared_ptr<membership::ScopeKeysFile> scope_keys_;
  std::atomic<std::shared_ptr<const Held>> held_;
  mutable GenesisCache genesis_;
  mutable base::Mutex mu_;
  mutable std::map<vsync::ScopeID, vsync::VaultID> scope_vaults_ ABSL_GUARDED_BY(mu_);
  mutable std::map<vsync::VaultID, std::vector<uint8_t>> vault_claims_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_IN_VAULT_H_
