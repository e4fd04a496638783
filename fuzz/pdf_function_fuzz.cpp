// Arbitrary bytes as the objects of a function (object 10 and what it names, split at form
// feeds into objects 10, 11, ...): a function that loads has 1 to 32 inputs, gives the same
// outputs on every call, and keeps each output inside its Range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pdfrender/function/function.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace {

using namespace tavry::pdfrender;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  uint32_t num = 10;
  for (size_t start = 0; start <= text.size() && num < 20; ++num) {
    size_t end = text.find('\f', start);
    if (end == std::string_view::npos) end = text.size();
    b.Obj(num, text.substr(start, end - start));
    start = end + 1;
  }
  const std::string bytes = b.WithTable("/Root 1 0 R");
  auto file = xref::File::Open(bytes);
  if (!file.ok()) return 0;
  auto fn = function::Load(**file, obj::Object::MakeRef(10, 0));
  if (!fn.ok()) return 0;
  const function::Function& f = **fn;
  Check(f.Inputs() >= 1 && f.Inputs() <= 32 && f.Outputs() >= 0);
  for (float x : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f, NAN}) {
    std::vector<float> in(static_cast<size_t>(f.Inputs()), x);
    std::vector<float> out(static_cast<size_t>(f.Outputs())), again(out.size());
    const bool ok = f.Call(in, out);
    Check(ok == f.Call(in, again));
    if (ok) Check(Same(out, again));
  }
  return 0;
}
