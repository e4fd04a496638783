// The document store's view of a key ring: what it seals and opens chunks with.
#ifndef TAVRY_VSYNC_KEYS_CHUNK_SEALER_H_
#define TAVRY_VSYNC_KEYS_CHUNK_SEALER_H_

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

struct OpenedChunk {
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
};

class ChunkSealer {
 public:
  virtual ~ChunkSealer() = default;
  virtual DeviceID device_id() const = 0;
  virtual base::Result<OpenedChunk> Open(base::ByteSpan sealed, const ChunkKey& key) const = 0;
  virtual base::Result<std::vector<uint8_t>> Seal(uint8_t kind, base::ByteSpan payload,
                                                  const ChunkKey& key) const = 0;
  // The capability ticket: changes whenever the keys this ring can open with change; 0 when no
  // change was recorded.
  virtual uint64_t CapabilityEpoch() const { return 0; }
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_CHUNK_SEALER_H_
