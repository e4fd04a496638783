// Arbitrary bytes through the board's binary reader: what reads must write a form that reads back
// to the same board, and writing that again gives the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "canvas/binary.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::canvas;
  auto b1 = ParseBinary(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!b1.ok()) {
    Check(tavry::base::Is(b1.error(), ErrUnknownEncoding));
    return 0;
  }
  std::string s1;
  AppendBinary(s1, b1->elements, b1->doc);
  auto b2 = ParseBinary(s1);
  Check(b2.ok());
  Check(b2->elements == b1->elements && b2->doc == b1->doc);
  std::string s2;
  AppendBinary(s2, b2->elements, b2->doc);
  Check(s2 == s1);
  return 0;
}
