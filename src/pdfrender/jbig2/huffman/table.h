// Huffman code tables: the standard tables B.1-B.15 and custom tables from tables segments, and
// the value decoder that reads them.
//
//   const huffman::Table& t = huffman::NewStandardTable(2);
//   huffman::Decoder dec(&stream);
//   int32_t v;
//   int status = dec.DecodeAValue(t, &v);   // 0 value, 1 out-of-band, -1 failure
//
// Line layout, which the decoder relies on: the ordinary range lines, then the lower-range line
// (RANGELEN 32, decoded downwards), then the upper-range line, then, with HTOOB, the out-of-band
// line. A line with PREFLEN 0 has no code and never matches.
//
// Thread safety: standard tables are built once under a guard per table and only read, so any
// thread may use them; custom tables and decoders belong to one decoding.
#ifndef TAVRY_PDFRENDER_JBIG2_HUFFMAN_TABLE_H_
#define TAVRY_PDFRENDER_JBIG2_HUFFMAN_TABLE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "pdfrender/jbig2/bio/bit_stream.h"

namespace tavry::jbig2::huffman {

// One table line.
struct Code {
  int32_t Codelen = 0;  // PREFLEN
  int32_t Code = 0;     // the assigned prefix code
  int32_t Val1 = 0;     // RANGELEN
  int32_t Val2 = 0;     // RANGELOW
};

// Longest prefix the decoder reads.
inline constexpr int kMaxPrefixBits = 33;

class Table {
 public:
  // The standard table B.n (1..15), built on first use and shared; any other n gives a table
  // that is not OK.
  friend const Table& NewStandardTable(int n);

  // A custom table from a tables segment's data at the stream's position; not OK when the data
  // are short, HTHIGH < HTLOW, a range line has RANGELEN 32 or more, more than 1,024 range lines
  // are needed, the ranges reach 2^31 or HTLOW is −2^31.
  static Table FromStream(bio::BitStream* stream);

  bool IsHTOOB() const { return htoob_; }
  bool IsOK() const { return ok_; }
  uint32_t Size() const { return static_cast<uint32_t>(codes_.size()); }
  const std::vector<Code>& Codes() const { return codes_; }

  // The first line, in table order, whose code of `bits` bits equals `code`; −1 when none.
  int32_t LineFor(int bits, uint32_t code) const;
  // Index of the lower-range line.
  uint32_t LowerRangeLine() const { return Size() - (htoob_ ? 3 : 2); }

 private:
  bool ParseFromStandardTable(int n);
  bool ParseFromCodedBuffer(bio::BitStream* stream);
  // Assigns the prefix codes in place and builds the canonical index.
  void AssignCode();

  bool htoob_ = false;
  bool ok_ = false;
  std::vector<Code> codes_;
  // Per prefix length: the first code of that length and the lines of that length in order.
  std::array<uint32_t, kMaxPrefixBits + 1> first_code_{};
  std::array<std::vector<int32_t>, kMaxPrefixBits + 1> lines_by_len_;
};

const Table& NewStandardTable(int n);

// Codes assigned to lines with the given prefix lengths (T.88 B.3), wrapping in 32 bits; a
// length 0 gets code 0.
std::vector<uint32_t> AssignCodes(const std::vector<int32_t>& prefix_lengths);

class Decoder {
 public:
  // `stream` must outlive the decoder; it is read bit by bit.
  explicit Decoder(bio::BitStream* stream) : stream_(stream) {}

  // 0: a value was stored in `result`; 1: out-of-band; −1: no code within 33 bits, the data
  // ended, or the value is outside the signed 32-bit range.
  int DecodeAValue(const Table& table, int32_t* result);

 private:
  bio::BitStream* stream_;
};

}  // namespace tavry::jbig2::huffman

#endif  // TAVRY_PDFRENDER_JBIG2_HUFFMAN_TABLE_H_
