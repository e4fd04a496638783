/*
 * Turns a change into a sealed chunk and back. Sealing takes the author from the signer, trims and
 * normalizes it, signs it together with the chunk key and passes the envelope to the ring; opening
 * runs that path backwards. Both directions record the author in the index when one is given, and
 * one mutex guards its map and hook.
 */
#include "vsync/changes/change_seal.h"

#include "base/mutex.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

void AuthorIndex::SetProvenanceHook(std::function<void(const NoteID&, const Provenance&)> hook) {
  base::MutexLock lock(mu_);
  on_prov_ = std::move(hook);
}

void AuthorIndex::Record(const ChunkKey& key, const Attribution& attribution) {
  // The hook is copied under the lock and run after its release, so it can call back into the
  // index without deadlock.
  std::function<void(const NoteID&, const Provenance&)> hook;
  {
    base::MutexLock lock(mu_);
    by_[key.note][key.hash] = attribution;
    if (!attribution.prov.client.empty()) hook = on_prov_;
  }
  if (hook) hook(key.note, attribution.prov);
}

std::optional<Attribution> AuthorIndex::Get(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  auto note = by_.find(key.note);
  if (note == by_.end()) return std::nullopt;
  auto it = note->second.find(key.hash);
  if (it == note->second.end()) return std::nullopt;
  return it->second;
}

void AuthorIndex::Forget(const NoteID& note) {
  base::MutexLock lock(mu_);
  by_.erase(note);
}

base::Result<std::vector<uint8_t>> SealChange(const ChangeSealing& s, base::ByteSpan change,
                                              const ChunkKey& key) {
  std::optional<Attribution> who = s.signer ? s.signer->AttributionFor(key.note) : std::nullopt;
  if (!who) return ErrNoIdentity;
  // Must precede signing: 300 heads would otherwise be written with a count byte of 44 (300 mod
  // 256).
  if (who->manifest.size() > kMaxManifestHeads) who->manifest.resize(kMaxManifestHeads);
  who->prov = NormalizedProvenance(who->prov);
  if (!who->prov.IsZero() && ProvenanceJson(who->prov).size() > kMaxProvenanceJson) {
    return ErrProvenanceTooLong;
  }
  // From here on `who` must not change, since the same value is signed, recorded and encoded.
  Signature sig = s.signer->Sign(EnvelopeMessage(key, *who), key.note);
  if (s.authors) s.authors->Record(key, *who);
  return s.ring->Seal(kKindChange, EncodeEnvelope(sig, change, *who), key);
}

base::Result<OpenedChunk> OpenChange(const ChangeSealing& s, base::ByteSpan chunk,
                                     const ChunkKey& key) {
  auto opened = s.ring->Open(chunk, key);
  if (!opened.ok()) {
    if (base::Is(opened.error(), ErrMalformedChunk) && s.on_auth_failure) s.on_auth_failure();
    if (base::Is(opened.error(), ErrNoKeyForNote) && s.mark_stale) s.mark_stale(key.note);
    return opened.error();
  }
  // Other kinds carry no envelope, so they pass through with no author recorded.
  if (opened->kind != kKindChange && opened->kind != kKindChangeOld) return opened;
  TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope env, DecodeEnvelope(opened->payload));
  if (s.authors) s.authors->Record(key, env.attribution);
  // `env.change` views `opened->payload`, which dies on return, hence the copy.
  return OpenedChunk{opened->kind, std::vector<uint8_t>(env.change.begin(), env.change.end())};
}

}  // namespace tavry::vsync
