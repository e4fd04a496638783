// Inline images from fuzz bytes: the first line holds the dictionary's keys, the rest its data.
// A decoded picture is a PNG of the dictionary's size (or the JPEG passed through), decoding is
// deterministic, and every failure is an error with a message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfrender/image/dict_read.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/png_test_util.h"
#include "pdfrender/pdf/obj/parser.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace {

namespace image = tavry::pdfrender::image;
namespace obj = tavry::pdfrender::obj;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Larger pictures only cost the fuzzer time.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* file =
      new tavry::pdfrender::xref::testing::Opened(tavry::pdfrender::xref::testing::MustOpen(
          tavry::pdfrender::xref::testing::WithCatalog().WithTable("/Root 1 0 R")));
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol == std::string::npos) return 0;
  const std::string text = "<< " + input.substr(0, eol) + " >>";
  obj::Parser parser(text, 0);
  auto parsed = parser.ParseObject();
  if (!parsed.ok() || parsed->Dict().first == nullptr) return 0;
  const obj::Dict* d = parsed->Dict().first;
  const int64_t w = image::IntOf(image::Get(*file->file, d, "Width"));
  const int64_t h = image::IntOf(image::Get(*file->file, d, "Height"));
  if (w > 0 && h > 0 && w > kMaxFuzzPixels / h) return 0;

  image::Source src;
  src.dict = parsed->SharedDict();
  src.raw = input.substr(eol + 1);
  image::Images images(*file->file);
  auto r = images.Decode(src);
  auto again = images.Decode(src);
  Check(r.ok() == again.ok());
  if (!r.ok()) {
    Check(!r.error().Text().empty() && r.error().Text() == again.error().Text());
    return 0;
  }
  Check(r->data == again->data && r->w == w && r->h == h);
  if (r->mime == "image/png") {
    auto px = image::DecodePngForTests(r->data);
    Check(px.has_value() && px->width == w && px->height == h);
  } else {
    Check(r->mime == "image/jpeg");
  }
  return 0;
}
