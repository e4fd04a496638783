// The symbol ID Huffman table of a Huffman-coded text region: run-length coded code lengths,
// one per symbol.
#ifndef TAVRY_PDFRENDER_JBIG2_SEGMENT_SYMBOL_ID_TABLE_H_
#define TAVRY_PDFRENDER_JBIG2_SEGMENT_SYMBOL_ID_TABLE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/huffman/table.h"

namespace tavry::jbig2::segment {

// The `n` codes read from `stream`; nullopt on a short read, an unknown run code, more than
// 10 × n run codes or a repeat running past the last symbol.
std::optional<std::vector<huffman::Code>> DecodeSymbolIDHuffmanTable(bio::BitStream* stream,
                                                                     uint32_t n);

}  // namespace tavry::jbig2::segment

#endif  // TAVRY_PDFRENDER_JBIG2_SEGMENT_SYMBOL_ID_TABLE_H_
