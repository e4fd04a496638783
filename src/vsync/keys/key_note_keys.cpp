/*
 * Walks a note's stored chunks and reads two generation numbers from each header, either to
 * collect the content keys that open them or to list the generations as text. Both public
 * functions list the note's chunk keys first and pass them to EachChunk, which does the filtering
 * and header parsing. The callbacks then drop duplicates, and nothing is kept between calls.
 */
#include "vsync/keys/key_note_keys.h"

#include <fmt/format.h>

#include <functional>

#include "vsync/chunks/chunk_format.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// Calls `visit` with each readable chunk of a known format (the snapshot skipped) and its
// generations.
using Visit = std::function<void(const ChunkKey&, const std::vector<uint8_t>&, uint16_t, uint16_t)>;

void EachChunk(const BlobStore& blobs, const std::vector<ChunkKey>& keys, const Visit& visit) {
  for (const ChunkKey& key : keys) {
    if (IsZero(key.hash)) continue;
    auto bytes = blobs.Get(key);
    if (!bytes.ok() || bytes->size() <= 32) continue;
    std::string_view magic(reinterpret_cast<const char*>(bytes->data()), chunk::kMagicSize);
    if (magic != chunk::kMagicPlain && magic != chunk::kMagicZstd) continue;
    const auto& b = *bytes;
    // Both numbers are big-endian: bytes 1 and 2 give 1 * 256 + 2 = 258.
    visit(key, b, uint16_t(b[chunk::kScopeGenOffset] << 8 | b[chunk::kScopeGenOffset + 1]),
          uint16_t(b[chunk::kNoteGenOffset] << 8 | b[chunk::kNoteGenOffset + 1]));
  }
}

}  // namespace

base::Result<std::map<uint32_t, base::Key32>> NoteKeys(const BlobStore& blobs,
                                                       const ChunkSealer& ring,
                                                       const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> keys, blobs.List(note));
  const auto* full = dynamic_cast<const Keyring*>(&ring);
  // OpeningKey is called on the concrete Keyring, so another kind of sealer ends here. The listing
  // has already run, so its error wins over this one.
  if (full == nullptr) return ErrNoKeyForNote;
  std::map<uint32_t, base::Key32> out;
  EachChunk(blobs, keys,
            [&](const ChunkKey& key, const std::vector<uint8_t>& bytes, uint16_t s, uint16_t n) {
              uint32_t packed = PackGen(s, n);
              // Only a generation with a key is settled. When OpeningKey returns nothing, the next
              // chunk of that generation gets its own try.
              if (out.count(packed) != 0) return;
              if (auto opening = full->OpeningKey(bytes, key)) out.emplace(packed, *opening);
            });
  return out;
}

std::vector<std::string> ChunkGenerations(const BlobStore& blobs, const NoteID& note) {
  std::vector<std::string> out;
  auto keys = blobs.List(note);
  if (!keys.ok()) return out;
  EachChunk(blobs, *keys,
            [&](const ChunkKey&, const std::vector<uint8_t>&, uint16_t s, uint16_t n) {
              std::string text = fmt::format("{}/{}", s, n);
              // The linear search keeps first-seen order, which a sorted set would lose.
              if (std::find(out.begin(), out.end(), text) == out.end())
                out.push_back(std::move(text));
            });
  return out;
}

}  // namespace tavry::vsync
