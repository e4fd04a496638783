// The CCITT fax decoder: T.4 one-dimensional (Modified Huffman), T.4 two-dimensional (mixed) and
// T.6 (Group 4) data into packed rows of 1-bit pixels.
//
//   ccitt::Params p{.k = -1, .columns = 2480, .rows = 3508};
//   std::optional<std::vector<uint8_t>> rows = ccitt::Decode(data, p);   // 1 = white
//
// Damaged data never fails: a bad code ends its row early (what was painted stays, the rest is
// white), end-of-line codes resynchronise, and data that ends early gives fewer rows. Only sizes
// outside 1..65,535 are refused. Thread safety: pure; any number of calls may run at once.
#ifndef TAVRY_PDFRENDER_CCITT_CCITT_H_
#define TAVRY_PDFRENDER_CCITT_CCITT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavry::pdfrender::ccitt {

// The largest accepted row width and row count.
inline constexpr int64_t kMaxSize = 65535;
// Coded data past this many bytes is ignored.
inline constexpr size_t kMaxData = 268435456;

struct Params {
  int64_t k = 0;             // below 0 pure two-dimensional, 0 one-dimensional, above 0 mixed
  bool end_of_line = false;  // an end-of-line code follows every row
  bool encoded_byte_align = false;  // rows start on byte boundaries (dropped on non-zero padding)
  bool black_is1 = false;           // rows come back inverted
  int64_t columns = 1728;
  int64_t rows = 0;
};

// At most `rows` rows of ⌈columns / 8⌉ bytes, most significant bit first, 1 = white (0 with
// black_is1), padding bits white; nothing when columns or rows lies outside 1..kMaxSize. Space is
// reserved for what the input can code (16 bytes a byte of input and a row), not for `rows`.
// `damaged`, when given, tells whether a row's codes failed or stopped short of its last column,
// or the data ended before `rows` rows.
std::optional<std::vector<uint8_t>> Decode(std::span<const uint8_t> data, const Params& p,
                                           bool* damaged = nullptr);

}  // namespace tavry::pdfrender::ccitt

#endif  // TAVRY_PDFRENDER_CCITT_CCITT_H_
