// Arbitrary bytes through the board's binary reader: what reads must write a form that reads back
// to the same board, and writing that again gives the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "canvas/binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::canvas;
  auto b1 = ParseBinary(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!b1.ok()) {
    if (!tavry::base::Is(b1.error(), ErrUnknownEncoding)) std::abort();
    return 0;
  }
  std::string s1;
  AppendBinary(s1, b1->elements, b1->doc);
  auto b2 = ParseBinary(s1);
  if (!b2.ok() || b2->elements != b1->elements || b2->doc != b1->doc) std::abort();
  std::string s2;
  AppendBinary(s2, b2->elements, b2->doc);
  if (s2 != s1) std::abort();
  return 0;
}
