// Arbitrary bytes as the objects of a colour space (object 10 and what it names, split at form
// feeds into objects 10, 11, ...; object 20 serves as the resource dictionary): a space that
// parses has 1 to 32 components and turns every colour into red, green and blue within 0..1, the
// same on every call and the same when parsed again through the document's cache.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pdfrender/color/space.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace {

using namespace tavry::pdfrender;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool InRange(const color::RGB& rgb) {
  for (double v : rgb) {
    if (!(v >= 0 && v <= 1)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  uint32_t num = 10;
  for (size_t start = 0; start <= text.size() && num <= 20; ++num) {
    size_t end = text.find('\f', start);
    if (end == std::string_view::npos) end = text.size();
    b.Obj(num, text.substr(start, end - start));
    start = end + 1;
  }
  const std::string bytes = b.WithTable("/Root 1 0 R");
  auto file = xref::File::Open(bytes);
  if (!file.ok()) return 0;
  const xref::File& f = **file;
  const obj::Dict* res = f.Resolve(obj::Object::MakeRef(20, 0)).Dict().first;
  color::Spaces spaces(f, 1 << 24);
  auto s = spaces.Parse(obj::Object::MakeRef(10, 0), res);
  if (!s.ok()) return 0;
  auto again = spaces.Parse(obj::Object::MakeRef(10, 0), res);
  Check(again.ok() && again->get() == s->get());
  const color::Space& cs = **s;
  Check(cs.N() >= 1 && cs.N() <= 32);
  for (double x : {-1.0, 0.0, 0.3, 0.5, 1.0, 2.0, 7.0, 255.0, std::nan("")}) {
    const std::vector<double> c(static_cast<size_t>(cs.N()), x);
    const color::RGB rgb = cs.RGB(c);
    Check(InRange(rgb) && rgb == cs.RGB(c));
    const std::optional<color::RGB> tried = color::TryRGB(cs, c);
    if (tried) Check(InRange(*tried));
    for (int i = 0; i < cs.N(); ++i) {
      const auto [lo, hi] = cs.DefaultDecode(i, 8);
      Check(!std::isnan(lo) && !std::isnan(hi));
    }
  }
  return 0;
}
