// Orientation tags of pictures from anywhere, read both as the whole file and as the EXIF data
// of a JPEG built around the input: always 1 to 8, and a value found is found again when bytes
// follow, since it was read only from bytes that lie before them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "thumb/thumb.h"

namespace {

void Check(const std::string& bytes) {
  const int v = tavry::thumb::Orientation(bytes);
  if (v < 1 || v > 8) std::abort();
  if (v != 1 && tavry::thumb::Orientation(bytes + std::string(64, '\xFF')) != v) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  Check(in);
  if (size + 8 <= 0xFFFF) {
    const size_t len = size + 8;
    Check(std::string("\xFF\xD8\xFF\xE1", 4) + char(len >> 8) + char(len & 0xFF) +
          std::string("Exif\0\0", 6) + in);
  }
  return 0;
}
