// Page text indexes as stored attachments may hold them, from any device: whatever reads writes
// back to bytes that read as the same text and boxes and write the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pagerender/index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::pagerender::UnmarshalIndex;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ix = UnmarshalIndex(bytes);
  if (!ix.ok()) return 0;
  if (ix->Runes() * 16 + 20 + ix->text.size() != size) std::abort();
  auto written = ix->MarshalBinary();
  if (!written.ok()) std::abort();
  auto again = UnmarshalIndex(*written);
  if (!again.ok() || again->text != ix->text || again->Runes() != ix->Runes()) std::abort();
  // A signalling NaN read widens to a quiet one, so only the second writing is bit for bit.
  auto twice = again->MarshalBinary();
  if (!twice.ok() || *twice != *written) std::abort();
  return 0;
}
