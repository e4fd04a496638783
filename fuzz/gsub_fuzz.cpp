// A GSUB table from any bytes: parsing ends, and every vertical form it gives comes from a
// chosen feature's single-substitution lookup that covers the glyph.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdfrender/font/gsub.h"

namespace font = tavry::pdfrender::font;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Covered(const font::GsubVertical& v, uint16_t glyph) {
  for (const auto& feature : v.features) {
    for (uint16_t index : feature) {
      if (index >= v.lookups.size() || !v.lookups[index]->single) continue;
      for (const auto& sub : v.lookups[index]->subs) {
        if (sub->valid && sub->Coverage(glyph) >= 0) return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<font::GsubVertical> v = font::ParseGSUB(std::span<const uint8_t>(data, size));
  if (!v) return 0;
  for (uint32_t g = 0; g < 512; ++g) {
    uint16_t form = v->Vertical(static_cast<uint16_t>(g));
    if (form != 0) Check(Covered(*v, static_cast<uint16_t>(g)));
  }
  return 0;
}
