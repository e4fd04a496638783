/*
 * Signs this device's changes and judges those that arrive. An arrived change first has its
 * signature checked against the key published for its device, and then goes to the authorizer,
 * which can allow, hold or refuse it. An unknown key is not an error at the first step, so the
 * authorizer must handle that case, as KnownAuthors does by holding.
 */
#include "vsync/changes/change_authority.h"

#include "base/mutex.h"

namespace tavry::vsync {

DeviceSigner::DeviceSigner(const DeviceID& device, const UserID16& user, vident::DeviceKey key)
    : device_(device), user_(user), key_(std::move(key)) {}

void DeviceSigner::SetManifest(Heads heads) {
  // Keeps the first heads and drops the rest, before the lock is taken.
  if (heads.size() > kMaxManifestHeads) heads.resize(kMaxManifestHeads);
  base::MutexLock lock(mu_);
  manifest_ = std::move(heads);
}

void DeviceSigner::SetProvenance(Provenance prov) {
  base::MutexLock lock(mu_);
  prov_ = std::move(prov);
}

void DeviceSigner::SetNoteProvenance(const NoteID& note, Provenance prov) {
  base::MutexLock lock(mu_);
  if (prov.IsZero()) {
    note_prov_.erase(note);
  } else {
    note_prov_[note] = std::move(prov);
  }
}

std::optional<Attribution> DeviceSigner::AttributionFor(const NoteID& note) const {
  base::MutexLock lock(mu_);
  auto own = note_prov_.find(note);
  // The note's own provenance replaces the general one; the two are not combined. All is copied
  // under one lock, so the manifest and provenance belong to the same moment.
  return Attribution{device_, user_, manifest_, false,
                     own != note_prov_.end() ? own->second : prov_};
}

Signature DeviceSigner::Sign(base::ByteSpan message, const NoteID&) const {
  return base::Ed25519Sign(key_.priv.span(), message);
}

void DeviceKeys::Publish(const DeviceID& device, const PubKey& key) {
  base::WriterLock lock(mu_);
  keys_[device] = key;
  // Raised after the key is stored and under the same lock, so a caller that sees the new epoch
  // and then asks for the key does not get the older one.
  ++epoch_;
}

std::optional<PubKey> DeviceKeys::SigningKey(const DeviceID& device) const {
  base::ReaderLock lock(mu_);
  auto it = keys_.find(device);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

Verdict KnownAuthors::MayWrite(const ChunkKey&, const Attribution& author) const {
  return keys_.SigningKey(author.device) ? Verdict::kAllow : Verdict::kHold;
}

bool SignedAsAttributed(const Verifier& verifier, const PubKey& pub, base::ByteSpan signature,
                        const ChunkKey& key, const Attribution& attribution) {
  return VerifyChangeSignature(pub, signature, key, attribution) &&
         verifier.Vouches(attribution.device, attribution.user);
}

base::Result<void> VerifyEnvelope(const Verifier* verifier, base::ByteSpan signature,
                                  const ChunkKey& key, const Attribution& attribution) {
  if (verifier == nullptr) return base::Ok();
  auto pub = verifier->SigningKey(attribution.device);
  // Passing here means "not checked", not "verified".
  if (!pub) return base::Ok();
  if (!SignedAsAttributed(*verifier, *pub, signature, key, attribution)) return ErrBadSignature;
  return base::Ok();
}

Verdict JudgeArrivedChange(
    const Verifier* verifier, const Authorizer& authority, const ChunkKey& key,
    const DecodedEnvelope& envelope,
    const std::function<void(const ChunkKey&, const Attribution&)>& on_bad_signature) {
  // A bad signature is final: the authorizer is not asked and cannot allow the change.
  if (!VerifyEnvelope(verifier, envelope.signature, key, envelope.attribution).ok()) {
    if (on_bad_signature) on_bad_signature(key, envelope.attribution);
    return Verdict::kRefuse;
  }
  return authority.MayWrite(key, envelope.attribution);
}

}  // namespace tavry::vsync
