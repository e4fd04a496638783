// The files of the static model and the re-rank head; all numbers little-endian.
//
// static.bin:
//   0                  8 bytes   magic "TAVRYST1"
//   8                  4 bytes   rows, uint32, 1 to 4,194,304
//   12                 4 bytes   dims, uint32, 1 to 4096
//   16                 rows × dims int8 values, row r at 16 + r × dims
//   16 + rows × dims   rows × 4  float32 scales, one per row
//
// head.bin:
//   0                  8 bytes   magic "TAVRYRH1"
//   8                  4 bytes   dims, uint32, 1 to 4096
//   12                 float32 w[dims × dims] (row-major by output), b[dims], outW[dims], outB
//
// Nothing after the last field is read.
#ifndef TAVRY_EMBED_STATIC_TABLE_H_
#define TAVRY_EMBED_STATIC_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavry::embed::table {

inline constexpr std::string_view kStaticMagic = "TAVRYST1";
inline constexpr size_t kStaticHeaderSize = 16;
inline constexpr uint32_t kMaxStaticRows = 4194304;
inline constexpr uint32_t kMaxDims = 4096;

inline constexpr std::string_view kHeadMagic = "TAVRYRH1";
inline constexpr size_t kHeadHeaderSize = 12;

}  // namespace tavry::embed::table

#endif  // TAVRY_EMBED_STATIC_TABLE_H_
