// The MMR code tables: the modes of two-dimensional coding and the white and black run codes,
// each behind a two-level lookup on the next 13 bits.
#ifndef TAVRY_PDFRENDER_JBIG2_MMR_CODE_TABLES_H_
#define TAVRY_PDFRENDER_JBIG2_MMR_CODE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavry::jbig2::mmr {

// Mode numbers of the mode table.
enum Mode : int32_t {
  kModePass = 0,
  kModeHorizontal = 1,
  kModeV0 = 2,
  kModeVR1 = 3,
  kModeVR2 = 4,
  kModeVR3 = 5,
  kModeVL1 = 6,
  kModeVL2 = 7,
  kModeVL3 = 8,
  kModeExt2D = 9,
  kModeExt1D = 10,
  kModeEol = -1,
};

// Run values of the run tables below 0.
inline constexpr int32_t kRunEol = -1;
inline constexpr int32_t kRunAllZero = -3;

struct CodeEntry {
  int32_t bit_length = 0;  // 0: no code starts with these bits
  int32_t value = 0;       // the run length or the mode
  int32_t sub_table = -1;  // index of the second-level table for longer codes
};

// First level indexed by the next 8 bits, second level by the 5 after them.
struct CodeTable {
  std::array<CodeEntry, 256> first;
  std::vector<std::array<CodeEntry, 32>> second;
};

struct CodeSource {
  int32_t bit_length;
  uint32_t code_word;
  int32_t value;
};

const CodeTable& ModeTable();
const CodeTable& WhiteTable();
const CodeTable& BlackTable();

// The published codes the tables are built from, for tests.
const std::vector<CodeSource>& ModeCodes();
const std::vector<CodeSource>& WhiteCodes();
const std::vector<CodeSource>& BlackCodes();

// The entry for a 24-bit look-ahead word (next bit in bit 23); bit_length 0 when no code fits.
inline const CodeEntry& Lookup(const CodeTable& table, uint32_t word) {
  const CodeEntry& e = table.first[(word >> 16) & 0xFF];
  if (e.sub_table < 0) return e;
  return table.second[static_cast<size_t>(e.sub_table)][(word >> 11) & 0x1F];
}

}  // namespace tavry::jbig2::mmr

#endif  // TAVRY_PDFRENDER_JBIG2_MMR_CODE_TABLES_H_
