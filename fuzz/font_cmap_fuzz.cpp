// CMap and ToUnicode text from any bytes. The CMap's indexed lookup must answer as a scan of its
// ranges from the last one read, and splitting a string must consume every byte in codes of one
// to four bytes. The ToUnicode map must hold no empty or oversized text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdfrender/font/cmap.h"
#include "pdfrender/font/tounicode.h"

namespace font = tavry::pdfrender::font;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int64_t ScanCID(const font::CMap& m, uint32_t code) {
  for (auto r = m.ranges().rbegin(); r != m.ranges().rend(); ++r) {
    if (r->lo <= code && code <= r->hi) return r->cid + (code - r->lo);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = font::CMap::Parse(text);
  Check(!m->spaces().empty() && m->spaces().size() <= font::kMaxCodespaces);
  // The codes the ranges start and end at, and their neighbours, are where an index goes wrong.
  for (const auto& r : m->ranges()) {
    for (uint32_t code : {r.lo, r.hi, r.lo - 1, r.hi + 1}) Check(m->CID(code) == ScanCID(*m, code));
  }
  for (std::string_view rest = text; !rest.empty();) {
    auto [code, n] = m->Next(rest);
    Check(n >= 1 && n <= 4 && static_cast<size_t>(n) <= rest.size());
    rest.remove_prefix(n);
  }

  font::ToUnicode t = font::ToUnicode::Parse(text);
  // The low codes only: a scan of all 65,536 per input would leave few inputs per second.
  for (uint32_t code = 0; code < 0x400; ++code) {
    if (const auto* u = t.Lookup(code))
      Check(!u->empty() && u->size() <= 4 * font::kMaxDestinationUnits);
  }
  Check(t.Lookup(0x10000) == nullptr);
  return 0;
}
