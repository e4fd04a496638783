// The sync rounds' local state files as they may be found on disk (deviceseen.json, and the
// refused chunks inside refused.json's seal): whatever reads writes back to text that reads the
// same and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reconcile/coordinator/sync/home_round.h"
#include "syncround/device_seen.h"

namespace {

bool Same(const std::vector<tavry::vsync::RefusedChunk>& a,
          const std::vector<tavry::vsync::RefusedChunk>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].key.note != b[i].key.note || a[i].key.hash != b[i].key.hash) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto seen = tavry::syncround::ParseDeviceSeen(text);
  const std::string seen_json = tavry::syncround::DeviceSeenJson(seen);
  if (tavry::syncround::ParseDeviceSeen(seen_json) != seen) std::abort();

  const auto refused = tavry::reconcile::ParseRefusedChunks(text);
  if (refused.size() > 2048) std::abort();
  const std::string refused_json = tavry::reconcile::RefusedChunksJson(refused);
  const auto again = tavry::reconcile::ParseRefusedChunks(refused_json);
  if (!Same(again, refused) || tavry::reconcile::RefusedChunksJson(again) != refused_json) {
    std::abort();
  }
  return 0;
}
