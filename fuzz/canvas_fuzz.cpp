// Arbitrary texts through the board reader: what reads must write a file that reads again and
// writes the very same bytes (the writer is a fixed point), and the quick readers never crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "canvas/board_text.h"
#include "canvas/svg.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::canvas;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  IsWhiteboard(text);
  ExtractTitle(text);
  auto b1 = Parse(text);
  if (!b1.ok()) return 0;
  std::string s1 = Marshal(b1->elements, b1->doc);
  auto b2 = Parse(s1);
  Check(b2.ok());
  Check(Marshal(b2->elements, b2->doc) == s1);
  Check(IsWhiteboard(s1));
  Check(ExtractTitle(s1) == b1->doc.title);
  return 0;
}
