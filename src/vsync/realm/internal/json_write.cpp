#include "vsync/realm/internal/json_write.h"

namespace tavry::vsync::internal {

void WriteHashes(base::JsonWriter& w, std::string_view key, std::span<const Hash32> hashes) {
  w.Key(key).BeginArray();
  for (const Hash32& hash : hashes) {
    w.BeginArray();
    for (uint8_t b : hash) w.Uint(b);
    w.EndArray();
  }
  w.EndArray();
}

}  // namespace tavry::vsync::internal
