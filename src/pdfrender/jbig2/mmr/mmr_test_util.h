// An MMR (T.6) encoder for tests, using pass, vertical and horizontal modes as a real encoder
// would choose them.
#ifndef TAVRY_PDFRENDER_JBIG2_MMR_MMR_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_MMR_MMR_TEST_UTIL_H_

#include <cstdint>
#include <vector>

#include "pdfrender/jbig2/bio/bit_writer_test_util.h"
#include "pdfrender/jbig2/page/image.h"

namespace tavry::jbig2::mmr {

// Appends the coded rows of `img` to `w` (no EOFB). `horizontal_only` codes every row in
// horizontal mode.
void EncodeMmr(const page::Image& img, bio::BitWriter* w, bool horizontal_only = false);

// Appends one code of the mode table (kModePass ... kModeEol).
void PutMode(bio::BitWriter* w, int32_t mode);

// Appends one run of `len` pixels in the colour's codes.
void PutRun(bio::BitWriter* w, bool white, int32_t len);

}  // namespace tavry::jbig2::mmr

#endif  // TAVRY_PDFRENDER_JBIG2_MMR_MMR_TEST_UTIL_H_
