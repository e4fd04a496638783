// Whole decodes of a codestream or JP2 file under small limits: every failure wraps one of the
// two sentinels, two decodes give the same image, and a decoded component holds exactly the
// samples its size says.
#include <cstdlib>

#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"

using namespace tavry::pdfrender::jpx;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

tavry::base::Result<Image> Run(std::span<const uint8_t> in, uint32_t reduce) {
  Limits limits;
  limits.max_pixels = uint64_t{1} << 20;
  limits.max_tccps = 256;
  limits.max_structure = uint64_t{16} << 20;
  limits.reduce = reduce;
  bool jp2 = in.size() >= 8 && in[4] == 'j' && in[5] == 'P';
  return jp2 ? DecodeJP2(in, false, limits) : DecodeJ2K(in, limits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the reduction, so reduced decodes are explored too.
  uint32_t reduce = data[0] % 3;
  std::span<const uint8_t> in(data + 1, size - 1);
  auto a = Run(in, reduce), b = Run(in, reduce);
  Check(a.ok() == b.ok());
  if (!a.ok()) {
    Check(tavry::base::Is(a.error(), ErrCorrupt) || tavry::base::Is(a.error(), ErrUnsupported));
    return 0;
  }
  Check(a->comps.size() == b->comps.size());
  for (size_t c = 0; c < a->comps.size(); ++c) {
    const ImageComp& x = a->comps[c];
    Check(x.data.size() == uint64_t{x.w} * x.h && x.data == b->comps[c].data);
  }
  return 0;
}
