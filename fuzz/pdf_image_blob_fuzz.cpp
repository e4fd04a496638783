// The blob round trip: an image stream (keys from the first line of the input, data the rest)
// in a file that refers to more objects; its blob decodes exactly as the image does in its own
// file, and the blob is a file our reader opens whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfrender/image/blob.h"
#include "pdfrender/image/dict_read.h"
#include "pdfrender/image/image.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace {

namespace image = tavry::pdfrender::image;
namespace xt = tavry::pdfrender::xref::testing;

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int64_t kMaxFuzzPixels = int64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol == std::string::npos) return 0;
  xt::PdfBuilder b = xt::WithCatalog();
  b.Obj(3, xt::StreamBody(input.substr(0, eol), input.substr(eol + 1)));
  b.Obj(4, "<< /K -1 /Columns 8 /Name /A#20B /Real 1e300 /Back 3 0 R >>");
  b.Obj(5, "[/Indexed /DeviceGray 1 <00ff>]");
  const std::string bytes = b.WithTable("/Root 1 0 R");
  auto file = tavry::pdfrender::xref::File::Open(bytes);
  if (!file.ok()) return 0;
  auto o = (*file)->Get({3, 0});
  if (!o.ok() || o->SharedStream() == nullptr) return 0;
  image::Source src;
  src.stream = o->SharedStream();
  src.dict = src.stream->dict;
  const int64_t w = image::IntOf(image::Get(**file, src.dict.get(), "Width"));
  const int64_t h = image::IntOf(image::Get(**file, src.dict.get(), "Height"));
  if (w > 0 && h > 0 && w > kMaxFuzzPixels / h) return 0;
  auto blob = image::DeferBlob(**file, src);
  if (!blob) return 0;
  Check(tavry::pdfrender::xref::File::Open(*blob).ok());
  auto direct = image::Decode(**file, src);
  auto back = image::DecodeBlob(*blob, 0);
  Check(direct.ok() == back.ok());
  if (direct.ok()) Check(direct->data == back->data && direct->mime == back->mime);
  return 0;
}
