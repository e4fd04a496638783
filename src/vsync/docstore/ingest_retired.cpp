// Chunks that arrive sealed under a home generation the vault has retired: the device still opens
// them with the retiring master, but a device that joined after, or this one once the rotation
// finishes, cannot. So they are stored under the current generation instead, and the bucket is
// owed the resealed copy.
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/chunk_ingest.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

bool ChunkIngest::UnderRetiredGen(base::ByteSpan chunk, const ChunkKey& key) const {
  const auto* ring = dynamic_cast<const Keyring*>(core_.keys.load());
  return ring != nullptr && vsync::UnderRetiredGen(*ring, chunk, key.note);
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
