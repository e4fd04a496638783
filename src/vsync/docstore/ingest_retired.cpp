// Chunks that arrive sealed under a home generation the vault has retired: the device still opens
// them with the retiring master, but a device that joined after, or this one once the rotation
// finishes, cannot. So they are stored under the current generation instead, and the bucket is
// owed the resealed copy.
#include "vsync/docstore/chunk_ingest.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// A chunk header: magic "VLT3" or "VLT4", the kind, then the scope generation (big-endian).
std::optional<uint16_t> ScopeGenOf(base::ByteSpan chunk) {
  if (chunk.size() < 9 || chunk[0] != 'V' || chunk[1] != 'L' || chunk[2] != 'T' ||
      (chunk[3] != '3' && chunk[3] != '4')) {
    return std::nullopt;
  }
  return static_cast<uint16_t>((chunk[5] << 8) | chunk[6]);
}

}  // namespace

bool ChunkIngest::UnderRetiredGen(base::ByteSpan chunk, const ChunkKey& key) const {
  const auto* ring = dynamic_cast<const Keyring*>(core_.keys.load());
  if (ring == nullptr) return false;
  std::optional<uint16_t> gen = ScopeGenOf(chunk);
  if (!gen || !ring->RetiredHomeGen(*gen)) return false;
  const ScopeID home = ring->HomeScope();
  const ScopeID scope =
      IsReserved(key.note) ? ring->ScopeOfDoc(key.note).value_or(home) : ring->ScopeOf(key.note);
  return scope == home;
}

std::optional<std::vector<uint8_t>> ChunkIngest::ResealRetired(uint8_t kind, base::ByteSpan chunk,
                                                               base::ByteSpan payload,
                                                               const ChunkKey& key) const {
  if (!UnderRetiredGen(chunk, key)) return std::nullopt;
  auto sealed = core_.keys.load()->Seal(kind, payload, key);
  if (!sealed.ok()) return std::nullopt;  // kept as it came: the reseal never fails an arrival
  return *std::move(sealed);
}

}  // namespace tavry::vsync
