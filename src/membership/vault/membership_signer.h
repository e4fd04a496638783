// The signer of this device's changes once its identity is known. A change is signed under the
// identity of its signing scope (signing_scope.h): a held scope's own documents under that
// scope, a note carried by held shared scopes under the smallest of them, everything else under
// the home scope. Under the home scope that is this person's user in the vault and this device's
// own key, which the device record adoption writes vouches for; under a shared scope, the user
// and device key the person's primary root derives in the vault that holds the scope, and this
// device's id there. Every attribution names the heads of the home membership document the
// membership cache last read.
//
//   seams.signer = std::make_shared<MembershipSigner>(identity, verifier, vault_id, scopes);
//
// The vault adds each change's provenance. Thread safety: any thread; `cache` and what `scopes`
// reads outlive it.
#ifndef TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_SIGNER_H_
#define TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_SIGNER_H_

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "membership/membership_verifier.h"
#include "membership/vault/vault_identity.h"
#include "vsync/changes/change_authority.h"

namespace tavry::membership {

// What the signer asks of the shared scopes.
struct SigningScopes {
  // The held shared scopes carrying the note.
  std::function<std::vector<vsync::ScopeID>(const vsync::NoteID&)> carrying;
  // The shared scopes whose keys this device holds.
  std::function<std::vector<vsync::ScopeID>()> held;
  // The vault holding the scope, and this device's id in it.
  std::function<std::pair<vsync::VaultID, vsync::DeviceID>(const vsync::ScopeID&)> vault_of;
};

// Who signs under one scope.
struct ScopeSigner {
  vsync::UserID16 user{};
  vsync::DeviceID device{};
  vident::DeviceKey key;
};

class MembershipSigner final : public vsync::Signer {
 public:
  // REQUIRES: `identity` is not null; `scopes` has all three functions.
  MembershipSigner(std::shared_ptr<const VaultIdentity> identity, const MembershipVerifier& cache,
                   const vsync::ScopeID& home, SigningScopes scopes);

  // The scope under whose identity a change of `note` is signed.
  vsync::ScopeID SigningScopeOf(const vsync::NoteID& note) const;
  // Who signs under `scope`: this identity and device for the home scope.
  std::shared_ptr<const ScopeSigner> IdentityFor(const vsync::ScopeID& scope) const;

  std::optional<vsync::Attribution> AttributionFor(const vsync::NoteID& note) const override;
  vsync::Signature Sign(base::ByteSpan message, const vsync::NoteID& note) const override;

 private:
  const std::shared_ptr<const VaultIdentity> identity_;
  const MembershipVerifier& cache_;
  const vsync::ScopeID home_;
  const SigningScopes scopes_;
  const std::shared_ptr<const ScopeSigner> home_signer_;
  // Derived once per scope: the derivations cost more than a signature.
  mutable base::Mutex mu_;
  mutable std::map<vsync::ScopeID, std::shared_ptr<const ScopeSigner>> derived_
      ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_SIGNER_H_
