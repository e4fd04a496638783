/*
 * Every signature takes two steps: a note is mapped to a signing scope, and the scope to a user,
 * device id and key. The attribution and the signature each take both steps, so they agree for a
 * note as long as the scopes report the same answers for both calls. The home signer is built once
 * at construction, while the others are made on first use and kept in a map guarded by a mutex.
 */
#include "membership/vault/membership_signer.h"

#include "base/crypto.h"
#include "membership/signing_scope.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

std::vector<Id16> OwnDocsOf(const vsync::ScopeID& scope) {
  std::vector<Id16> docs;
  for (const vsync::ScopeDocKind& kind : vsync::kScopeDocKinds) {
    docs.push_back(vsync::ScopeDocID(kind.label, scope, vsync::ScopeDocPrefix(kind.tag)));
  }
  return docs;
}

}  // namespace

// home_signer_ reads the member identity_, since the parameter has been moved from by then;
// identity_ must therefore stay declared before home_signer_ in the class.
MembershipSigner::MembershipSigner(std::shared_ptr<const VaultIdentity> identity,
                                   const MembershipVerifier& cache, const vsync::ScopeID& home,
                                   SigningScopes scopes)
    : identity_(std::move(identity)),
      cache_(cache),
      home_(home),
      scopes_(std::move(scopes)),
      home_signer_(std::make_shared<const ScopeSigner>(
          ScopeSigner{identity_->user.id.bytes, identity_->device_id, identity_->device})) {}

vsync::ScopeID MembershipSigner::SigningScopeOf(const vsync::NoteID& note) const {
  if (vsync::IsReserved(note)) {
    if (!IsScopeOwnKind(note)) return home_;
    const std::vector<vsync::ScopeID> held = scopes_.held();
    // With 0x20 and 0x30 held, the manifest of scope 0x50 matches neither and falls back to home.
    return ScopeOfOwnDoc(note, held, OwnDocsOf).value_or(home_);
  }
  return SigningScopeOfNote(home_, scopes_.carrying(note));
}

std::shared_ptr<const ScopeSigner> MembershipSigner::IdentityFor(
    const vsync::ScopeID& scope) const {
  if (scope == home_) return home_signer_;
  base::MutexLock lock(mu_);
  // A first lookup inserts a null entry, which is filled before the lock is released. Once filled,
  // it is kept for the signer's life, and vault_of is not asked about that scope again.
  std::shared_ptr<const ScopeSigner>& held = derived_[scope];
  if (held == nullptr) {
    const auto [vault, device] = scopes_.vault_of(scope);
    // A scope of this vault is signed as home is: one id and one pair per device here, which
    // the device's record in the scope publishes.
    if (vault == home_) return held = home_signer_;
    // The key is derived from this device's id in the home vault, although the signer carries the
    // id vault_of gave.
    held = std::make_shared<const ScopeSigner>(
        ScopeSigner{vident::DeriveUser(identity_->root, vault, 0).id.bytes, device,
                    vident::DeriveDeviceKey(identity_->root, vault, identity_->device_id)});
  }
  return held;
}

std::optional<vsync::Attribution> MembershipSigner::AttributionFor(
    const vsync::NoteID& note) const {
  const std::shared_ptr<const ScopeSigner> signer = IdentityFor(SigningScopeOf(note));
  return vsync::Attribution{signer->device, signer->user, cache_.ManifestHeads(), false, {}};
}

vsync::Signature MembershipSigner::Sign(base::ByteSpan message, const vsync::NoteID& note) const {
  // The temporary shared pointer lives to the end of the full expression, so the key's span stays
  // valid while signing.
  return base::Ed25519Sign(IdentityFor(SigningScopeOf(note))->key.priv.span(), message);
}

}  // namespace tavry::membership
