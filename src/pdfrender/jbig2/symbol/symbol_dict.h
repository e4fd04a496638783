// The symbol dictionary decoding procedure: new symbols height class by height class,
// arithmetic or Huffman coded, plain or refined/aggregated, then the export flags.
//
//   symbol::SDDProc sdd;   // fields filled from the segment
//   auto dict = sdd.DecodeArith(&decoder, gb_contexts, gr_contexts, &work);
//
// Returns an error and no dictionary on damaged data or an exceeded limit (those wrap
// ErrResourceBudgetExceeded). Exported symbols are shared with the input dictionaries, not
// copied: symbols are final once decoded.
// Thread safety: none inside; input symbols are only read.
#ifndef TAVRY_PDFRENDER_JBIG2_SYMBOL_SYMBOL_DICT_H_
#define TAVRY_PDFRENDER_JBIG2_SYMBOL_SYMBOL_DICT_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/huffman/table.h"
#include "pdfrender/jbig2/state/state.h"
#include "pdfrender/jbig2/symbol/dict.h"

namespace tavry::jbig2::symbol {

struct SDDProc {
  bool SDHUFF = false;
  bool SDREFAGG = false;
  uint8_t SDRTEMPLATE = 0;
  uint8_t SDTEMPLATE = 0;
  uint32_t SDNUMINSYMS = 0;
  uint32_t SDNUMNEWSYMS = 0;
  uint32_t SDNUMEXSYMS = 0;
  std::vector<Symbol> SDINSYMS;
  const huffman::Table* SDHUFFDH = nullptr;
  const huffman::Table* SDHUFFDW = nullptr;
  const huffman::Table* SDHUFFBMSIZE = nullptr;
  const huffman::Table* SDHUFFAGGINST = nullptr;
  std::array<int8_t, 8> SDAT{};
  std::array<int8_t, 4> SDRAT{};

  // The contexts are updated in place so that the segment can retain them: 65,536 generic ones
  // for SDTEMPLATE 0, else 8,192; refinement ones 8,192 for SDRTEMPLATE 0, else 1,024.
  base::Result<Dict> DecodeArith(arith::Decoder* decoder, std::span<arith::Ctx> gb_contexts,
                                 std::span<arith::Ctx> gr_contexts, state::WorkBudget* work) const;
  base::Result<Dict> DecodeHuffman(bio::BitStream* stream, std::span<arith::Ctx> gb_contexts,
                                   std::span<arith::Ctx> gr_contexts,
                                   state::WorkBudget* work) const;
};

// ⌈log2 n⌉, 0 for n of 0 or 1.
uint8_t CodeLength(uint64_t n);

}  // namespace tavry::jbig2::symbol

#endif  // TAVRY_PDFRENDER_JBIG2_SYMBOL_SYMBOL_DICT_H_
