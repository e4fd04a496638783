// Resealing after a master rotation: the local store once, then the node's copy over the home
// bucket legs, ending in the drop of the retiring master.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_write.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

// Bounds the alternation of pushing and dropping in ResealBucket when documents keep arriving.
constexpr int kResealedPushRounds = 8;

// What a fetch of thinned history may answer without stopping the reseal.
bool Tolerated(const base::Result<void>& pulled) {
  // Both errors mean the history is not to be had from that bucket, which a retry would not
  // change; any other failure stops the reseal.
  return pulled.ok() || base::Is(pulled.error(), vsync::ErrEarlierGone) ||
         base::Is(pulled.error(), vsync::ErrBeforeThisDevice);
}

// The kept notes still thinned, in their order.
std::vector<vsync::NoteID> StillThinned(vsync::DocStore& docs,
                                        const std::vector<vsync::NoteID>& notes) {
  std::vector<vsync::NoteID> out;
  for (const vsync::NoteID& note : notes) {
    if (docs.versions().Thinned(note)) out.push_back(note);
  }
  return out;
}

}  // namespace

// Seals the local store under the new master, then either finishes at once or leaves the node's
// copy to the next bucket leg. The first half is skipped when the ring is already marked, so a
// repeated call does not walk the store again.
base::Result<void> HomeKeys::ResealStore(vsync::KeyringPtr ring) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  if (!ring->StoreResealed()) {
    // Taken before the re-encryption, because RestampUnchanged needs to know what was in step with
    // the store beforehand.
    const reconcile::InStep before = reconcile::RingDoor::InStepWithStore(vault_, std::nullopt);
    TAVRY_RETURN_IF_ERROR(docs.ring().ReEncrypt(*ring));
    reconcile::RingDoor::RestampUnchanged(vault_, before, ring->StateEpoch());
    const vsync::RingChange marked = ring->MarkStoreResealed();
    // The mark reaches the file before the ring is installed; if the write fails, the running ring
    // does not claim a finished reseal either.
    TAVRY_RETURN_IF_ERROR(WriteKeyringFile(vault_, marked.file));
    reconcile::RingDoor::Install(vault_, marked.ring);
  }
  const bool no_node = vault_.sync().CloudSnapshot().address.empty();
  if (no_node || vault_.sync().home_round().Limited()) {
    // Nothing at a node waits for these: only a bucket would want them pushed.
    (void)docs.ring().TakeResealedArrivals();
    // A drop that reports false is tried once more with the arrivals emptied again. The outcome
    // does not change the result.
    if (!DropRetiringMaster()) {
      (void)docs.ring().TakeResealedArrivals();
      (void)DropRetiringMaster();
    }
    return base::Ok();
  }
  // Only noted here, since the push needs an open bucket peer; BeforeBucketLeg reads the flag when
  // it has one.
  cloud_reseal_owed_.store(true);
  return base::Ok();
}

// The order matters: missing history comes back first, then whatever is still under the retiring
// master is sealed again, then everything is pushed, and only then is the master dropped. Each
// early return comes before the drop, so the master stays available for what is still sealed under
// it.
void HomeKeys::ResealBucket(vsync::BlobPeer& home) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  if (base::Result<void> back = BringBackThinnedPast(home); !back.ok()) {
    base::Logf(
        "[identity] keeping the retiring master: the history this device let go of is not back "
        "yet: {}",
        back.error().Text());
    return;
  }
  base::Result<vsync::StoreRing::Resealed> missed = docs.ring().ResealRetired();
  if (!missed.ok()) {
    base::Logf("[identity] keeping the retiring master: sealing what the walk missed: {}",
               missed.error().Text());
    return;
  }
  if (missed->count > 0) {
    base::Logf(
        "[identity] {} chunk(s) of {} document(s) reached the store under the retiring master "
        "past the walk; sealed again",
        missed->count, missed->notes.size());
  }
  (void)docs.ring().TakeResealedArrivals();
  // The arrivals noted so far were just discarded because this push sends the whole store; those
  // noted from now on go out in the loop below.
  vsync::BucketSync sync(docs);
  if (base::Result<void> pushed = sync.PushAllBlobs(home); !pushed.ok()) {
    base::Logf("[identity] the vault's cloud copy is still under the retiring master: {}",
               pushed.error().Text());
    return;
  }
  // A false from the drop leads to another push of arrivals and another try; a failed push ends
  // the attempt with the master kept.
  for (int i = 0; i < kResealedPushRounds; ++i) {
    if (!PushResealedArrivals(home)) return;
    if (DropRetiringMaster()) return;
  }
}

// Asks the home bucket first, then the orphaned buckets for what is still thinned. A pull that
// fails outright is returned and holds the rotation back, while history found nowhere is logged
// and given up.
base::Result<void> HomeKeys::BringBackThinnedPast(vsync::BlobPeer& home) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> listed, docs.Notes());
  std::vector<vsync::NoteID> thinned;
  for (const vsync::NoteID& note : listed) {
    if (!vsync::IsReserved(note) && docs.versions().Thinned(note)) thinned.push_back(note);
  }
  if (thinned.empty()) return base::Ok();
  for (const vsync::NoteID& note : thinned) {
    if (base::Result<void> pulled = docs.thinning().PullCovered(home, note); !Tolerated(pulled)) {
      return pulled;
    }
  }
  // A tolerated answer may have brought nothing, so the notes are checked again instead of being
  // counted as restored.
  thinned = StillThinned(docs, thinned);
  if (thinned.empty()) return base::Ok();
  const std::string address = vault_.sync().CloudSnapshot().address;
  syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
  if (!address.empty() && round != nullptr) {
    const std::string scope = base::Hex(vault_.VaultId());
    for (const auto& [id, orphan] : round->orphans().list().Pending(base::NowUnixMillis())) {
      // The pending list can hold orphans of other scopes; only those of this vault are dialled.
      if (orphan.scope != scope) continue;
      auto peer = round->orphans().DialOrphan(address, orphan);
      // This one refusal passes over the bucket and must be tested first, as every other dialling
      // error ends the search.
      if (!peer.ok() && peer.error().Text() == syncround::kNoProofBucket) continue;
      if (!peer.ok()) return peer.error();
      for (const vsync::NoteID& note : thinned) {
        if (base::Result<void> pulled = docs.thinning().PullCovered(**peer, note);
            !Tolerated(pulled)) {
          (void)(*peer)->Close();
          return pulled;
        }
      }
      (void)(*peer)->Close();
    }
  }
  if (const size_t left = StillThinned(docs, thinned).size(); left > 0) {
    base::Logf(
        "[identity] {} thinned note(s) have history at no bucket this vault can reach; the "
        "rotation goes on without it",
        left);
  }
  return base::Ok();
}

bool HomeKeys::PushResealedArrivals(vsync::BlobPeer& home) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  // Taking the list empties it, so a failed push has to hand the notes back through
  // OweResealedPush or they would not be sent later.
  std::vector<vsync::NoteID> owed = docs.ring().TakeResealedArrivals();
  if (owed.empty()) return true;
  vsync::BucketSync sync(docs);
  base::Result<void> pushed = sync.PushNotes(home, owed);
  if (pushed.ok()) return true;
  docs.ring().OweResealedPush(owed);
  base::Logf("[identity] sending the bucket {} document(s) sealed again on arrival: {}",
             owed.size(), pushed.error().Text());
  return false;
}

void HomeKeys::BeforeBucketLeg(vsync::BlobPeer& home) {
  if (cloud_reseal_owed_.load()) ResealBucket(home);
}

// The result can be dropped because a failed push has put its notes back for a later leg.
void HomeKeys::AfterBucketLeg(vsync::BlobPeer& home) { (void)PushResealedArrivals(home); }

}  // namespace tavry::keygen
