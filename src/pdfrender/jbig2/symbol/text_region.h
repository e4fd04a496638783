// The text region decoding procedure: symbol instances placed strip by strip into a new region
// bitmap, optionally refined against their symbols. Used by text region segments and by the
// aggregated symbols of symbol dictionaries.
//
//   symbol::TRDProc trd;   // fields filled from the segment
//   auto region = trd.DecodeArith(&decoder, gr_contexts, nullptr, &work);
//
// Both variants return an error and no bitmap on damaged data. At most 2 × SBNUMINSTANCES + 16
// instances are attempted per region, so a stream of absent symbols cannot loop for long. The
// arithmetic variant skips instances whose symbol is absent or unusable; the Huffman variant
// refuses them.
// Thread safety: none inside; the symbols are only read.
#ifndef TAVRY_PDFRENDER_JBIG2_SYMBOL_TEXT_REGION_H_
#define TAVRY_PDFRENDER_JBIG2_SYMBOL_TEXT_REGION_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/huffman/table.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::symbol {

enum RefCorner : int64_t { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// The integer decoders a symbol dictionary shares with its aggregated symbols, so their contexts
// carry over from symbol to symbol.
struct IntDecoderSet {
  arith::IntDecoder IADT, IAFS, IADS, IAIT, IARI, IARDW, IARDH, IARDX, IARDY;
  std::unique_ptr<arith::IaidDecoder> IAID;  // made on first use when null
};

struct Placement {
  int64_t x = 0;
  int64_t y = 0;
  int64_t increment = 0;
};

struct TRDProc {
  bool SBHUFF = false;
  bool SBREFINE = false;
  uint8_t SBRTEMPLATE = 0;
  bool TRANSPOSED = false;
  bool SBDEFPIXEL = false;
  uint8_t SBDSOFFSET = 0;  // 5-bit signed as stored: 16..31 mean -16..-1
  uint8_t SBSYMCODELEN = 0;
  uint32_t SBW = 0;
  uint32_t SBH = 0;
  uint32_t SBNUMINSTANCES = 0;
  uint32_t SBSTRIPS = 1;
  uint32_t SBNUMSYMS = 0;
  std::vector<huffman::Code> SBSYMCODES;  // Codelen and Code per symbol
  // When non-zero, symbol k has code k of this many bits and SBSYMCODES is not used.
  uint8_t fixed_code_len = 0;
  std::span<const page::Image* const> SBSYMS;  // entries may be null; must outlive the decoding
  uint64_t SBCOMBOP = 0;
  int64_t REFCORNER = kTopLeft;
  const huffman::Table* SBHUFFFS = nullptr;
  const huffman::Table* SBHUFFDS = nullptr;
  const huffman::Table* SBHUFFDT = nullptr;
  const huffman::Table* SBHUFFRDW = nullptr;
  const huffman::Table* SBHUFFRDH = nullptr;
  const huffman::Table* SBHUFFRDX = nullptr;
  const huffman::Table* SBHUFFRDY = nullptr;
  const huffman::Table* SBHUFFRSIZE = nullptr;
  std::array<int8_t, 4> SBRAT{};

  // `shared` may be null: the procedure then makes its own decoders.
  base::Result<std::unique_ptr<page::Image>> DecodeArith(arith::Decoder* decoder,
                                                         std::span<arith::Ctx> gr_contexts,
                                                         IntDecoderSet* shared,
                                                         state::WorkBudget* work) const;
  base::Result<std::unique_ptr<page::Image>> DecodeHuffman(bio::BitStream* stream,
                                                           std::span<arith::Ctx> gr_contexts,
                                                           state::WorkBudget* work) const;

  // Where a WI × HI instance at (CURS, T) goes, and how far CURS moves after it.
  Placement GetComposeData(int64_t curs, int64_t t, int64_t wi, int64_t hi) const;

 private:
  int64_t DsOffset() const { return SBDSOFFSET >= 16 ? int64_t{SBDSOFFSET} - 32 : SBDSOFFSET; }
  // Adjusts CURS for the corner, composes `ibi` and moves CURS past it.
  void Place(const page::Image& ibi, int64_t* curs, int64_t t, page::Image* region,
             state::WorkBudget* work) const;
  base::Result<std::unique_ptr<page::Image>> NewRegion() const;
  // The refinement of a Huffman-coded instance of symbol `id`: its size and offset deltas read
  // from the tables, then the refined bitmap decoded by the arithmetic coder.
  base::Result<std::unique_ptr<page::Image>> RefineHuffman(huffman::Decoder& huff,
                                                           bio::BitStream* stream, uint32_t id,
                                                           std::span<arith::Ctx> gr_contexts,
                                                           state::WorkBudget* work) const;
  uint64_t InstanceCap() const { return 2 * uint64_t{SBNUMINSTANCES} + 16; }
};

// The refined size WO + RDW (or HO + RDH) when it is a usable bitmap dimension.
std::optional<int32_t> RefinedDimension(int64_t base, int64_t delta);
// The reference offset ⌊RD / 2⌋ + RDXY when it fits 32 bits.
std::optional<int32_t> ReferenceOffset(int64_t rd, int64_t rdxy);

}  // namespace tavry::jbig2::symbol

#endif  // TAVRY_PDFRENDER_JBIG2_SYMBOL_TEXT_REGION_H_
