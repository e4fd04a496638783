// MMR bitmaps: a bitmap made from the input round trips through the encoder (in both mode
// choices); the rest of the input decodes as MMR data to a bitmap of the asked size or an error.
#include "jbig2_fuzz.h"
#include "pdfrender/jbig2/mmr/mmr.h"
#include "pdfrender/jbig2/mmr/mmr_test_util.h"

using namespace tavry::jbig2;
using jbig2_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jbig2_fuzz::Input in(data, size);
  bool horizontal_only = in.Byte() & 1;
  int32_t w = in.Range(1, 300);
  int32_t h = in.Range(1, 30);
  auto want = in.Bitmap(w, h);
  bio::BitWriter bits;
  mmr::EncodeMmr(*want, &bits, horizontal_only);
  {
    bio::BitStream stream(bits.Bytes());
    mmr::Decompressor mmr(w, h, &stream);
    auto got = mmr.Uncompress();
    Check(got.ok() && jbig2_fuzz::Same(**got, *want));
  }
  int32_t rw = in.Range(1, 2000), rh = in.Range(1, 200);
  std::vector<uint8_t> rest(in.Rest().begin(), in.Rest().end());
  bio::BitStream stream(rest);
  mmr::Decompressor mmr(rw, rh, &stream);
  auto any = mmr.Uncompress();
  if (any.ok()) Check((*any)->Width() == rw && (*any)->Height() == rh);
  Check(stream.GetBitPos() <= stream.LengthInBits());
  return 0;
}
