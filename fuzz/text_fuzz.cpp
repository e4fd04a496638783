// Arbitrary bytes through the text helpers: nothing may crash, and the helpers' own invariants
// hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/floats.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tavry::base;
  (void)Quote(text);
  std::string clean = CleanPath(text);
  if (CleanPath(clean) != clean) std::abort();
  size_t runes = 0;
  for (size_t i = 0; i < text.size(); runes++) i += DecodeRune(text, i).width;
  if (runes != RuneCount(text)) std::abort();
  Result<double> parsed = ParseFloat(text);
  if (parsed.ok() && *parsed == *parsed) {
    Result<double> again = ParseFloat(FormatFloatG(*parsed));
    if (!again.ok() || *again != *parsed) std::abort();
  }
  return 0;
}
