/*
 * Switches the store to another keyring and, in ReEncrypt, seals what it holds again under that
 * ring. The new ring is put in place first, so chunks sealed from then on already use it. Each
 * listed note is then rewritten under a writer lock, chunks before slots, followed by orphan
 * projections, the quarantine and the pending cuts. Opening goes through a pair of rings, so the
 * pass copes with a mix of old and new chunks.
 */
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

// Seals with the new ring and opens with it, falling back to the ring it replaces: what one
// resealing pass works with.
class EitherKey final : public ChunkSealer {
 public:
  // Both rings are held without ownership and must outlive the pass; a null `before` leaves no
  // second ring to try.
  EitherKey(const ChunkSealer& now, const ChunkSealer* before) : now_(now), before_(before) {}
  DeviceID device_id() const override { return now_.device_id(); }
  base::Result<OpenedChunk> Open(base::ByteSpan sealed, const ChunkKey& key) const override {
    auto opened = now_.Open(sealed, key);
    if (opened.ok() || before_ == nullptr) return opened;
    return before_->Open(sealed, key);
  }
  base::Result<std::vector<uint8_t>> Seal(uint8_t kind, base::ByteSpan payload,
                                          const ChunkKey& key) const override {
    return now_.Seal(kind, payload, key);
  }

 private:
  const ChunkSealer& now_;
  const ChunkSealer* before_;
};

// A note's snapshot, projection and vectors share this key, so the kind inside the opened chunk is
// what tells one slot's content from another's.
ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

}  // namespace

void DocStore::UseKeys(const ChunkSealer& ring) {
  {
    // The pointer and the serial change under one lock, so a reader holding it never sees the new
    // ring with the old serial.
    base::WriterLock lock(core_.keys_mu);
    keys_ = &ring;
    ++core_.ring_serial;
  }
  ++core_.quar_gen;
}

base::Result<void> DocStore::ReEncrypt(const ChunkSealer& ring) {
  const ChunkSealer* old = nullptr;
  {
    base::WriterLock lock(core_.keys_mu);
    old = keys_.exchange(&ring);
    ++core_.ring_serial;
  }
  ++core_.quar_gen;
  // The bucket must take the resealed copies, though the keys and so the digests stay the same.
  marks_.ForgetConverged();
  // If the ring passed in was already in use, a fallback to it would only repeat the attempt that
  // just failed.
  EitherKey either(ring, old == &ring ? nullptr : old);
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, blobs_.ListNotes());
  std::set<NoteID> done;
  for (const NoteID& note : notes) {
    // Taken anew for each note, so holders of the reader side wait for one note's rewrite rather
    // than the whole pass.
    base::WriterLock lock(keys_mu_);
    TAVRY_RETURN_IF_ERROR(ResealNote(either, ring, note));
    done.insert(note);
  }
  SweepOrphanProjections(done);
  base::WriterLock lock(keys_mu_);
  core_.quarantine.Reseal([&](const HeldChunk& h) -> std::optional<std::vector<uint8_t>> {
    auto opened = either.Open(h.chunk, h.key);
    if (!opened.ok()) return std::nullopt;
    auto sealed = ring.Seal(opened->kind, opened->payload, h.key);
    if (!sealed.ok()) return std::nullopt;
    return *std::move(sealed);
  });
  cuts_.ResealPendingCuts(either, ring);
  return base::Ok();
}

base::Result<void> DocStore::ResealNote(const ChunkSealer& open, const ChunkSealer& seal,
                                        const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(
      int chunks,
      blobs_.RewriteChunks(
          note,
          [&](const ChunkKey& key, base::ByteSpan chunk) -> base::Result<std::vector<uint8_t>> {
            TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, open.Open(chunk, key));
            return seal.Seal(opened.kind, opened.payload, key);
          }));
  if (chunks > 0) Touched(note);
  return ResealSlots(open, seal, note);
}

// A slot that no longer opens is dropped rather than failing the pass: a snapshot and a
// projection are rebuilt from the changes, vectors from the text.
base::Result<void> DocStore::ResealSlots(const ChunkSealer& open, const ChunkSealer& seal,
                                         const NoteID& note) {
  ChunkKey slot = SlotKey(note);
  // The generation is read before the snapshot. Read after it, a snapshot stored between the two
  // would pass the check in PutSnapshotIf and be overwritten by the older one.
  uint64_t gen = blobs_.SnapshotGen(note);
  if (auto snap = blobs_.GetSnapshot(note); snap.ok()) {
    auto opened = open.Open(*snap, slot);
    if (!opened.ok()) {
      TAVRY_RETURN_IF_ERROR(blobs_.DeleteSnapshot(note));
      graph_.Forget(note);
    } else {
      TAVRY_ASSIGN_OR_RETURN(auto sealed, seal.Seal(opened->kind, opened->payload, slot));
      // A snapshot another task wrote meanwhile is left as it wrote it.
      TAVRY_ASSIGN_OR_RETURN(bool written, blobs_.PutSnapshotIf(note, gen, sealed));
      (void)written;
    }
  }
  if (auto proj = blobs_.GetProjection(note); proj.ok()) {
    auto opened = open.Open(*proj, slot);
    if (!opened.ok() || opened->kind != kKindProjection) {
      TAVRY_RETURN_IF_ERROR(blobs_.DeleteProjection(note));
    } else {
      TAVRY_ASSIGN_OR_RETURN(auto sealed, seal.Seal(kKindProjection, opened->payload, slot));
      TAVRY_RETURN_IF_ERROR(blobs_.PutProjection(note, sealed));
    }
  }
  if (auto vec = blobs_.GetVectors(note); vec.ok()) {
    auto opened = open.Open(*vec, slot);
    // A slot that does not open, holds another kind or cannot be sealed ends in deletion here,
    // whereas a projection's failed seal returns the error.
    auto sealed = opened.ok() && opened->kind == kKindVectors
                      ? seal.Seal(kKindVectors, opened->payload, slot)
                      : base::Result<std::vector<uint8_t>>(ErrMalformedChunk);
    TAVRY_RETURN_IF_ERROR(sealed.ok() ? blobs_.PutVectors(note, *sealed)
                                      : blobs_.DeleteVectors(note));
  }
  return base::Ok();
}

// Projections of notes outside `kept` were not visited by the pass and would stay under the old
// ring. A failed listing or deletion is ignored and does not fail the pass.
void DocStore::SweepOrphanProjections(const std::set<NoteID>& kept) {
  auto listed = blobs_.ListProjections();
  if (!listed.ok()) return;
  for (const NoteID& note : *listed) {
    if (!kept.count(note)) (void)blobs_.DeleteProjection(note);
  }
}

}  // namespace tavry::vsync
