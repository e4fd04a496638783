// Bitmaps coded with the two-dimensional MMR scheme (T.6), as generic regions, collective
// bitmaps of symbol and pattern dictionaries and halftone bitplanes use it.
//
//   mmr::Decompressor mmr(width, height, &stream);
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<page::Image> plane, mmr.Uncompress());
//
// Data that ends early reads as zero bits, which end the decoding with an error; no partial
// bitmap is returned. Thread safety: the code tables are built at start and only read; a
// Decompressor belongs to one decoding.
#ifndef TAVRY_PDFRENDER_JBIG2_MMR_MMR_H_
#define TAVRY_PDFRENDER_JBIG2_MMR_MMR_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/mmr/code_tables.h"
#include "pdfrender/jbig2/page/image.h"

namespace tavry::jbig2::mmr {

class Decompressor {
 public:
  Decompressor(int32_t width, int32_t height, bio::BitStream* stream)
      : width_(width), height_(height), stream_(stream) {}

  // `height` rows of `width` pixels from the stream's bit position into a new bitmap (1 =
  // black); then skips EOL codes and aligns the stream to a byte. Fails with "mmr: failed to
  // create image: %w" (resource budget) for a refused size and with the row errors.
  base::Result<std::unique_ptr<page::Image>> Uncompress();

 private:
  base::Result<uint32_t> NextCodeWord();
  base::Result<CodeEntry> NextCode(const CodeTable& table);
  base::Result<int32_t> DecodeRun(const CodeTable& table);
  base::Result<void> DecodeRow(std::vector<int32_t>* ref, int32_t* ref_count,
                               std::vector<int32_t>* cur, int32_t* cur_count);
  void SkipEols();

  int32_t width_;
  int32_t height_;
  bio::BitStream* stream_;
  uint32_t last_code_ = 0;
  int64_t last_offset_ = -1;
};

// Decodes a bitmap of `target`'s size, aligning the stream to a byte first, and writes it into
// `target` complemented (1 = white). On failure `target` is left as it was.
base::Result<void> DecodeG4(bio::BitStream* stream, page::Image* target);

}  // namespace tavry::jbig2::mmr

#endif  // TAVRY_PDFRENDER_JBIG2_MMR_MMR_H_
