#include "vsync/docstore/store_ring.h"

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

// Seals with the new ring and opens with it, falling back to the ring it replaces: what one
// resealing pass works with.
class EitherKey final : public ChunkSealer {
 public:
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

ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

}  // namespace

void StoreRing::UseKeys(const ChunkSealer& ring) {
  {
    base::WriterLock lock(core_.keys_mu);
    keys_ = &ring;
    ++core_.ring_serial;
  }
  ++core_.quar_gen;
}

base::Result<void> StoreRing::ReEncrypt(const ChunkSealer& ring) {
  const ChunkSealer* old = nullptr;
  {
    base::WriterLock lock(core_.keys_mu);
    old = keys_.exchange(&ring);
    ++core_.ring_serial;
  }
  ++core_.quar_gen;
  // The bucket must take the resealed copies, though the keys and so the digests stay the same.
  docs_.marks().ForgetConverged();
  EitherKey either(ring, old == &ring ? nullptr : old);
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, core_.blobs.ListNotes());
  std::set<NoteID> done;
  int unopened = 0;
  for (const NoteID& note : notes) {
    base::WriterLock lock(core_.keys_mu);
    TAVRY_ASSIGN_OR_RETURN(int kept, ResealNote(either, ring, note));
    unopened += kept;
    done.insert(note);
  }
  if (unopened > 0) {
    base::Logf("vsync: sealing the store again: {} chunk(s) no key here opens left as they were",
               unopened);
  }
  SweepOrphanProjections(done);
  base::WriterLock lock(core_.keys_mu);
  core_.quarantine.Reseal([&](const HeldChunk& h) -> std::optional<std::vector<uint8_t>> {
    auto opened = either.Open(h.chunk, h.key);
    if (!opened.ok()) return std::nullopt;
    auto sealed = ring.Seal(opened->kind, opened->payload, h.key);
    if (!sealed.ok()) return std::nullopt;
    return *std::move(sealed);
  });
  docs_.cuts().ResealPendingCuts(either, ring);
  return base::Ok();
}

base::Result<int> StoreRing::ResealNote(const ChunkSealer& open, const ChunkSealer& seal,
                                        const NoteID& note) {
  int kept = 0;
  TAVRY_ASSIGN_OR_RETURN(
      int chunks,
      core_.blobs.RewriteChunks(
          note,
          [&](const ChunkKey& key, base::ByteSpan chunk) -> base::Result<std::vector<uint8_t>> {
            // A chunk of a scope this device holds no key for (or a damaged one) is kept byte
            // for byte: a holder of its key still opens it, and the rest of the note and of the
            // store is sealed again all the same.
            auto opened = open.Open(chunk, key);
            if (!opened.ok()) {
              ++kept;
              return std::vector<uint8_t>(chunk.begin(), chunk.end());
            }
            return seal.Seal(opened->kind, opened->payload, key);
          }));
  if (chunks > 0) core_.store.Touched(note);
  TAVRY_RETURN_IF_ERROR(ResealSlots(open, seal, note));
  return kept;
}

// A slot that no longer opens is dropped rather than failing the pass: a snapshot and a
// projection are rebuilt from the changes, vectors from the text.
base::Result<void> StoreRing::ResealSlots(const ChunkSealer& open, const ChunkSealer& seal,
                                          const NoteID& note) {
  TAVRY_RETURN_IF_ERROR(ResealSnapshot(open, seal, note));
  TAVRY_RETURN_IF_ERROR(ResealProjection(open, seal, note));
  return ResealVectors(open, seal, note);
}

base::Result<void> StoreRing::ResealSnapshot(const ChunkSealer& open, const ChunkSealer& seal,
                                             const NoteID& note) {
  ChunkKey slot = SlotKey(note);
  uint64_t gen = core_.blobs.SnapshotGen(note);
  auto snap = core_.blobs.GetSnapshot(note);
  if (!snap.ok()) return base::Ok();
  auto opened = open.Open(*snap, slot);
  if (!opened.ok()) {
    TAVRY_RETURN_IF_ERROR(core_.blobs.DeleteSnapshot(note));
    docs_.graph().Forget(note);
    return base::Ok();
  }
  TAVRY_ASSIGN_OR_RETURN(auto sealed, seal.Seal(opened->kind, opened->payload, slot));
  // A snapshot another task wrote meanwhile is left as it wrote it.
  TAVRY_ASSIGN_OR_RETURN(bool written, core_.blobs.PutSnapshotIf(note, gen, sealed));
  (void)written;
  return base::Ok();
}

base::Result<void> StoreRing::ResealProjection(const ChunkSealer& open, const ChunkSealer& seal,
                                               const NoteID& note) {
  ChunkKey slot = SlotKey(note);
  auto proj = core_.blobs.GetProjection(note);
  if (!proj.ok()) return base::Ok();
  auto opened = open.Open(*proj, slot);
  if (!opened.ok() || opened->kind != kKindProjection) return core_.blobs.DeleteProjection(note);
  TAVRY_ASSIGN_OR_RETURN(auto sealed, seal.Seal(kKindProjection, opened->payload, slot));
  return core_.blobs.PutProjection(note, sealed);
}

base::Result<void> StoreRing::ResealVectors(const ChunkSealer& open, const ChunkSealer& seal,
                                            const NoteID& note) {
  ChunkKey slot = SlotKey(note);
  auto vec = core_.blobs.GetVectors(note);
  if (!vec.ok()) return base::Ok();
  auto opened = open.Open(*vec, slot);
  auto sealed = opened.ok() && opened->kind == kKindVectors
                    ? seal.Seal(kKindVectors, opened->payload, slot)
                    : base::Result<std::vector<uint8_t>>(ErrMalformedChunk);
  return sealed.ok() ? core_.blobs.PutVectors(note, *sealed) : core_.blobs.DeleteVectors(note);
}

void StoreRing::SweepOrphanProjections(const std::set<NoteID>& kept) {
  auto listed = core_.blobs.ListProjections();
  if (!listed.ok()) return;
  for (const NoteID& note : *listed) {
    if (!kept.count(note)) (void)core_.blobs.DeleteProjection(note);
  }
}

}  // namespace tavry::vsync
