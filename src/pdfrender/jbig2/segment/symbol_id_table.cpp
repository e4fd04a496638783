/*
 * Decodes the Huffman table for symbol IDs in two stages: 35 four-bit lengths define the run
 * codes, and these then spell out the `n` symbol code lengths. AssignCodes turns lengths into
 * codes at both stages. A short read, an unknown run code or a run past `n` gives nullopt.
 */
#include "pdfrender/jbig2/segment/symbol_id_table.h"

namespace tavry::jbig2::segment {

namespace {

constexpr int kRunCodes = 35;
// Bits read for one run code before giving up.
constexpr int kMaxRunCodeBits = 1000;

// The next run code, or -1.
int ReadRunCode(bio::BitStream* stream, const std::vector<int32_t>& lengths,
                const std::vector<uint32_t>& codes) {
  uint32_t code = 0;
  for (int len = 1; len <= kMaxRunCodeBits; ++len) {
    auto bit = stream->Read1Bit();
    if (!bit.ok()) return -1;
    code = code << 1 | *bit;
    for (int r = 0; r < kRunCodes; ++r) {
      // The length must match too, since codes of different lengths can share a value, such as 0
      // and 00. Length 0 marks an unused code and never matches.
      if (lengths[static_cast<size_t>(r)] == len && codes[static_cast<size_t>(r)] == code) return r;
    }
  }
  return -1;
}

}  // namespace

std::optional<std::vector<huffman::Code>> DecodeSymbolIDHuffmanTable(bio::BitStream* stream,
                                                                     uint32_t n) {
  std::vector<int32_t> run_lengths(kRunCodes);
  for (int32_t& len : run_lengths) {
    auto v = stream->ReadNBits(4);
    if (!v.ok()) return std::nullopt;
    len = static_cast<int32_t>(*v);
  }
  std::vector<uint32_t> run_codes = huffman::AssignCodes(run_lengths);
  std::vector<int32_t> lengths;
  lengths.reserve(n);
  uint64_t runs = 0;
  while (lengths.size() < n) {
    if (++runs > 10 * uint64_t{n}) return std::nullopt;
    int r = ReadRunCode(stream, run_lengths, run_codes);
    if (r < 0) return std::nullopt;
    if (r < 32) {
      lengths.push_back(r);
      continue;
    }
    int32_t value = 0;
    // Code 32 repeats the previous length 3 to 6 times, 33 writes 3 to 10 zeros and 34 writes 11
    // to 138. Code 34 with extra bits of value 5 thus adds 16 zeros.
    uint32_t extra_bits = r == 32 ? 2 : r == 33 ? 3 : 7;
    uint32_t base = r == 34 ? 11 : 3;
    if (r == 32 && !lengths.empty()) value = lengths.back();
    auto extra = stream->ReadNBits(extra_bits);
    if (!extra.ok()) return std::nullopt;
    uint64_t repeat = base + *extra;
    if (lengths.size() + repeat > n) return std::nullopt;
    lengths.insert(lengths.end(), static_cast<size_t>(repeat), value);
  }
  std::vector<uint32_t> codes = huffman::AssignCodes(lengths);
  std::vector<huffman::Code> out(n);
  for (uint32_t i = 0; i < n; ++i) {
    out[i].Codelen = lengths[i];
    out[i].Code = static_cast<int32_t>(codes[i]);
  }
  return out;
}

}  // namespace tavry::jbig2::segment
