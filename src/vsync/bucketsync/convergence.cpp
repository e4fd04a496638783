// Convergence marks: what lets a round be skipped with one digest request when neither side
// moved, and the count of pushes into a bucket that keeps nothing.
#include "base/sha256.h"
#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::vsync {

// XOR makes the digest independent of order, so both sides may list keys differently. Folding the
// same key twice removes it again.
void FoldKey(Digest32& into, const ChunkKey& key) {
  base::Sha256 h;
  h.Update(key.note);
  h.Update(key.hash);
  const base::Sha256Digest one = h.Final();
  for (size_t i = 0; i < into.size(); ++i) into[i] ^= one[i];
}

// The digest covers note ids and hashes, not chunk bytes, and is reused for as long as the store's
// write mark stands still. The mark is read before listing so that a write in between can be
// noticed.
base::Result<Digest32> BucketSync::LocalDigest() {
  const int64_t mark = store_.blobs().WriteMark();
  {
    std::lock_guard lock(digest_mu_);
    if (digest_at_ && digest_at_->first == mark) return digest_at_->second;
  }
  Digest32 digest{};
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, store_.Notes());
  for (const NoteID& note : notes) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> keys, store_.ChunkKeysOf(note));
    for (const ChunkKey& key : keys) FoldKey(digest, key);
  }
  // A write during the listing leaves the cache as it was: the digest may not be the mark's.
  if (store_.blobs().WriteMark() == mark) {
    std::lock_guard lock(digest_mu_);
    digest_at_.emplace(mark, digest);
  }
  return digest;
}

// Gives 0 when the sealer is not a Keyring.
uint16_t BucketSync::HomeGen() const {
  const auto* ring = dynamic_cast<const Keyring*>(&store_.Sealer());
  return ring ? ring->File().key_gen : 0;
}

uint64_t BucketSync::CapabilityEpoch() const { return store_.Sealer().CapabilityEpoch(); }

// Local checks come first and the digest request last, so a round that must run anyway costs no
// request here. Any doubt or error answers false, which means the round is not skipped.
bool BucketSync::BucketConverged(BlobPeer& peer) {
  if (store_.AnyStale()) return false;
  auto* digest_peer = dynamic_cast<DigestPeer*>(&peer);
  if (!digest_peer) return false;
  ConvergedAt mark;
  {
    std::lock_guard lock(converged_mu_);
    auto it = converged_.find(digest_peer->BucketKey());
    if (it == converged_.end()) return false;
    // Copied out so the lock is not held during the listing and the request below.
    mark = it->second;
  }
  if (store_.quarantine().size() > 0 || store_.RefusalsMayLift()) return false;
  if (HomeGen() != mark.gen) return false;
  // A deferred mark holds only while the capability epoch is unchanged: marked at 4 and now 5, the
  // round runs again. An epoch of 0 on either side never matches.
  if (mark.deferred) {
    const uint64_t epoch = CapabilityEpoch();
    if (epoch == 0 || mark.caps == 0 || epoch != mark.caps) return false;
  }
  base::Result<Digest32> local = LocalDigest();
  if (!local.ok() || *local != mark.local) return false;
  base::Result<Digest32> remote = digest_peer->Digest();
  return remote.ok() && *remote == mark.remote;
}

// Moves both sides of the mark together, so a live push does not by itself force a round. The keys
// must be new to both digests, since a key already counted would drop out.
void BucketSync::LivePushed(const std::string& bucket, const std::vector<ChunkKey>& keys) {
  std::lock_guard lock(converged_mu_);
  auto it = converged_.find(bucket);
  if (it == converged_.end()) return;
  for (const ChunkKey& key : keys) {
    FoldKey(it->second.remote, key);
    FoldKey(it->second.local, key);
  }
}

void BucketSync::MarkConverged(const std::string& bucket, const ConvergedAt& mark) {
  std::lock_guard lock(converged_mu_);
  converged_[bucket] = mark;
}

std::map<std::string, ConvergedAt> BucketSync::ConvergedBuckets() const {
  std::lock_guard lock(converged_mu_);
  std::map<std::string, ConvergedAt> out;
  for (const auto& [bucket, mark] : converged_) {
    // Deferred marks are left out, so they do not survive a save and restore.
    if (!mark.deferred) out.emplace(bucket, mark);
  }
  return out;
}

void BucketSync::RestoreConverged(const std::map<std::string, ConvergedAt>& marks) {
  std::lock_guard lock(converged_mu_);
  // emplace keeps a mark already present, so a restored one does not overwrite a newer one.
  for (const auto& [bucket, mark] : marks) converged_.emplace(bucket, mark);
}

void BucketSync::ForgetConverged() {
  std::lock_guard lock(converged_mu_);
  converged_.clear();
}

void BucketSync::NotePushFutility(const std::string& bucket, bool futile) {
  std::lock_guard lock(futile_mu_);
  if (futile) {
    ++futile_[bucket];
  } else {
    // One push that was not futile starts the count again from nothing.
    futile_.erase(bucket);
  }
}

std::pair<std::string, int> BucketSync::FutilePushes() const {
  std::lock_guard lock(futile_mu_);
  std::pair<std::string, int> best{"", 0};
  for (const auto& [bucket, count] : futile_) {
    // On a tie the first bucket met wins; with no counts the result is an empty name and 0.
    if (count > best.second) best = {bucket, count};
  }
  return best;
}

}  // namespace tavry::vsync
