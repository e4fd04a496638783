/*
 * Keeps a note's projection and its vectors as sealed chunks in the blob store, and packs the
 * vectors of many notes into one cache. A put takes keys_mu_ for reading, seals the payload with
 * its kind under the note's slot key and stores the result. A read fetches the chunk and passes it
 * to OpenSlot, which opens it under that same key and checks the kind. The cache holds each entry
 * sealed in the same way, so an entry that does not open can be skipped by itself.
 */
#include "vsync/docstore/note_slots.h"

#include <fmt/format.h>

#include "base/mutex.h"

namespace tavry::vsync {
namespace {

// The key varies by note alone, so both slots of a note share it. What tells a projection from
// vectors is the kind check after opening.
ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

// The payload of a slot chunk that must open as `kind`.
base::Result<std::vector<uint8_t>> OpenSlot(const ChunkSealer& keys, base::ByteSpan sealed,
                                            uint8_t kind, const base::Error& malformed,
                                            std::string_view slot, const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, keys.Open(sealed, SlotKey(note)));
  if (opened.kind != kind) {
    // `malformed` stays wrapped beneath the longer text, so callers can still match it with
    // base::Is.
    return base::Error::WrapText(fmt::format("{}: note {} holds a kind-{} chunk in its {} slot",
                                             malformed.Text(), ShortHex(note), opened.kind, slot),
                                 malformed);
  }
  return std::move(opened.payload);
}

}  // namespace

base::Result<void> NoteSlots::PutProjection(base::ByteSpan frame, const NoteID& note) {
  // Held through the blob write as well as the seal: let go in between, a key change could come
  // first and the chunk would be stored under the ring just replaced.
  base::ReaderLock lock(keys_mu_);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                         Keys().Seal(kKindProjection, frame, SlotKey(note)));
  return blobs_.PutProjection(note, sealed);
}

base::Result<std::vector<uint8_t>> NoteSlots::Projection(const NoteID& note) {
  auto sealed = blobs_.GetProjection(note);
  if (!sealed.ok()) {
    // An empty slot gets an error of its own, so a caller can tell "never stored" from a failed
    // read, which passes through unchanged.
    return base::Is(sealed.error(), ErrChunkNotFound) ? ErrNoProjection : sealed.error();
  }
  return OpenSlot(Keys(), *sealed, kKindProjection, ErrMalformedProjection, "projection", note);
}

base::Result<void> NoteSlots::DropProjection(const NoteID& note) {
  return blobs_.DeleteProjection(note);
}

base::Result<void> NoteSlots::PutVectors(base::ByteSpan vectors, const NoteID& note) {
  base::ReaderLock lock(keys_mu_);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                         Keys().Seal(kKindVectors, vectors, SlotKey(note)));
  return blobs_.PutVectors(note, sealed);
}

base::Result<std::vector<uint8_t>> NoteSlots::Vectors(const NoteID& note) {
  auto sealed = blobs_.GetVectors(note);
  if (!sealed.ok()) {
    return base::Is(sealed.error(), ErrChunkNotFound) ? ErrNoVectors : sealed.error();
  }
  return OpenSlot(Keys(), *sealed, kKindVectors, ErrMalformedVectors, "vector", note);
}

base::Result<void> NoteSlots::DropVectors(const NoteID& note) { return blobs_.DeleteVectors(note); }

base::Result<std::optional<std::map<NoteID, std::vector<uint8_t>>>> NoteSlots::AllVectors() {
  TAVRY_ASSIGN_OR_RETURN(auto cache, blobs_.LoadVectorCache());
  // A cache saved with no entries reads like a missing one. A cache with entries of which none
  // opens gives an empty map instead.
  if (!cache || cache->empty()) return std::nullopt;
  const ChunkSealer& ring = Keys();
  std::map<NoteID, std::vector<uint8_t>> out;
  for (const auto& [note, sealed] : *cache) {
    // One entry sealed under a retired key costs only that note's vectors, rebuilt from its text.
    auto opened = ring.Open(sealed, SlotKey(note));
    if (opened.ok() && opened->kind == kKindVectors) out.emplace(note, std::move(opened->payload));
  }
  return out;
}

base::Result<void> NoteSlots::SaveVectorCache(
    const std::map<NoteID, std::vector<uint8_t>>& entries) {
  std::map<NoteID, std::vector<uint8_t>> sealed;
  {
    // Every seal under one key ring: a reseal in between would leave entries of two.
    base::ReaderLock lock(keys_mu_);
    for (const auto& [note, vectors] : entries) {
      auto s = Keys().Seal(kKindVectors, vectors, SlotKey(note));
      // One failed seal costs that note its place in the cache and does not fail the save.
      if (s.ok()) sealed.emplace(note, *std::move(s));
    }
  }
  return blobs_.SaveVectorCache(sealed);
}

}  // namespace tavry::vsync
