#include "pdfrender/ccitt/ccitt.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pdfrender/jbig2/mmr/code_tables.h"

namespace tavry::pdfrender::ccitt {
namespace {

// The run-length codes are T.4's, shared with the JBIG2 MMR decoder; an end-of-line code or no
// match at all is a failed run.
constexpr int kWhiteMaxBits = 12;
constexpr int kBlackMaxBits = 13;

struct Run {
  int64_t length = 0;  // the sum, with -1 added for a failed code
  bool failed = false;
};

class Decoder {
 public:
  Decoder(std::span<const uint8_t> data, const Params& p)
      : data_(data.first(std::min(data.size(), kMaxData))),
        nbits_(uint64_t{data_.size()} * 8),
        columns_(p.columns),
        k_(p.k),
        eol_(p.end_of_line),
        byte_align_(p.encoded_byte_align),
        black_is1_(p.black_is1),
        stride_(static_cast<size_t>((p.columns + 7) / 8)),
        line_(stride_, 0xFF),
        ref_(stride_, 0xFF) {}

  bool damaged() const { return damaged_; }

  // Appends the next row to `out`; false when the data is used up.
  bool NextLine(std::vector<uint8_t>* out) {
    SkipEol();
    if (pos_ >= nbits_) return false;
    std::fill(line_.begin(), line_.end(), 0xFF);
    bool whole = false;
    if (k_ < 0) {
      whole = TwoDimRow();
      ref_ = line_;
    } else if (k_ > 0) {
      whole = ReadBit() == 1 ? OneDimRow() : TwoDimRow();
      ref_ = line_;
    } else {
      whole = OneDimRow();
    }
    damaged_ = damaged_ || !whole;
    if (eol_) SkipEol();
    if (byte_align_ && pos_ < nbits_) AlignRow();
    size_t at = out->size();
    out->insert(out->end(), line_.begin(), line_.end());
    if (black_is1_) {
      for (size_t i = at; i < out->size(); ++i) (*out)[i] = static_cast<uint8_t>(~(*out)[i]);
    }
    return true;
  }

 private:
  // The 24 bits from pos_, zero past the end.
  uint32_t Peek24() const {
    uint64_t byte = pos_ >> 3;
    uint32_t w = 0;
    for (uint64_t i = 0; i < 4; ++i) {
      w = w << 8 | (byte + i < data_.size() ? data_[byte + i] : 0u);
    }
    return (w << (pos_ & 7)) >> 8;
  }
  // The next bit, or -1 at the end.
  int ReadBit() {
    if (pos_ >= nbits_) return -1;
    int b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return b;
  }

  // An end-of-line code is eleven or more zeros and a one; anything shorter is left alone.
  void SkipEol() {
    uint64_t p = pos_;
    while (p < nbits_ && ((data_[p >> 3] >> (7 - (p & 7))) & 1) == 0) {
      // Whole zero bytes at once: a long run of zeros is the fill before an end-of-line code.
      if ((p & 7) == 0 && data_[p >> 3] == 0) {
        p += 8;
      } else {
        ++p;
      }
    }
    if (p >= nbits_) {
      pos_ = nbits_;
      return;
    }
    if (p - pos_ + 1 > 11) pos_ = p + 1;
  }

  void AlignRow() {
    uint64_t boundary = (pos_ + 7) & ~uint64_t{7};
    if (boundary == pos_) return;
    uint8_t rest = static_cast<uint8_t>(data_[pos_ >> 3] << (pos_ & 7));
    if (rest == 0) {
      pos_ = boundary;
    } else {
      byte_align_ = false;
    }
  }

  // One run length of a colour: -1 for a failed code, whose bits (up to the longest code) are
  // consumed.
  int64_t GetCode(bool black) {
    const jbig2::mmr::CodeTable& table =
        black ? jbig2::mmr::BlackTable() : jbig2::mmr::WhiteTable();
    const jbig2::mmr::CodeEntry& e = jbig2::mmr::Lookup(table, Peek24());
    uint64_t left = nbits_ - pos_;
    if (e.bit_length == 0 || e.value < 0 || uint64_t(e.bit_length) > left) {
      pos_ += std::min<uint64_t>(left, black ? kBlackMaxBits : kWhiteMaxBits);
      return -1;
    }
    pos_ += static_cast<uint64_t>(e.bit_length);
    return e.value;
  }
  Run GetRun(bool black) {
    Run r;
    for (;;) {
      int64_t code = GetCode(black);
      r.length += code;
      if (code < 0) {
        r.failed = true;
        return r;
      }
      if (code < 64) return r;
    }
  }

  void Fill(int64_t start, int64_t end) {
    start = std::max<int64_t>(start, 0);
    end = std::clamp<int64_t>(end, 0, columns_);
    if (start >= end) return;
    size_t first = static_cast<size_t>(start >> 3), last = static_cast<size_t>((end - 1) >> 3);
    uint8_t head = static_cast<uint8_t>(0xFF >> (start & 7));
    uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
    if (first == last) {
      line_[first] &= static_cast<uint8_t>(~(head & tail));
      return;
    }
    line_[first] &= static_cast<uint8_t>(~head);
    std::memset(line_.data() + first + 1, 0, last - first - 1);
    line_[last] &= static_cast<uint8_t>(~tail);
  }

  // Each row reader answers whether the row's codes reached its last column.
  bool OneDimRow() {
    bool black = false;
    int64_t start = 0;
    while (pos_ < nbits_) {
      Run run = GetRun(black);
      if (run.failed) {
        while (pos_ < nbits_ && ReadBit() == 0) {
        }
        return false;
      }
      int64_t end = start + run.length;
      if (black) Fill(start, end);
      black = !black;
      if (end >= columns_) return true;
      start = end;
    }
    return false;
  }

  int Bit(int64_t at) const { return (ref_[static_cast<size_t>(at >> 3)] >> (7 - (at & 7))) & 1; }
  // The first position from `start` whose reference bit is `bit`, or columns_.
  int64_t FindBit(int64_t start, int bit) const {
    if (start < 0) start = 0;
    if (start >= columns_) return columns_;
    const uint8_t skip = bit ? 0x00 : 0xFF;
    int64_t x = start;
    while ((x & 7) != 0 && x < columns_) {
      if (Bit(x) == bit) return x;
      ++x;
    }
    if (x >= columns_) return columns_;
    size_t byte = static_cast<size_t>(x >> 3);
    const uint64_t skip8 = bit ? 0 : ~uint64_t{0};
    while (byte + 8 <= stride_) {
      uint64_t w;
      std::memcpy(&w, ref_.data() + byte, 8);
      if (w != skip8) break;
      byte += 8;
    }
    while (byte < stride_ && ref_[byte] == skip) ++byte;
    if (byte >= stride_) return columns_;
    uint8_t v = bit ? ref_[byte] : static_cast<uint8_t>(~ref_[byte]);
    int64_t found = int64_t(byte) * 8 + std::countl_zero(v);
    return std::min(found, columns_);
  }
  std::pair<int64_t, int64_t> FindB1B2(int64_t a0, bool black) const {
    int first = a0 < 0 ? 1 : Bit(a0);
    int64_t b1 = FindBit(a0 + 1, first ^ 1);
    if (b1 >= columns_) return {columns_, columns_};
    if (first == (black ? 1 : 0)) {
      b1 = FindBit(b1 + 1, first);
      first ^= 1;
      if (b1 >= columns_) return {columns_, columns_};
    }
    return {b1, FindBit(b1 + 1, first)};
  }

  // The mode code's leading zeros (at most 7), or -1 when the data ends inside it.
  int ModeZeros() {
    int zeros = 0;
    while (zeros < 7) {
      int b = ReadBit();
      if (b < 0) return -1;
      if (b == 1) return zeros;
      ++zeros;
    }
    return 7;
  }

  bool TwoDimRow() {
    int64_t a0 = -1;
    bool black = false;
    while (pos_ < nbits_) {
      auto [b1, b2] = FindB1B2(a0, black);
      const uint64_t code_start = pos_;
      int zeros = ModeZeros();
      if (zeros < 0) return false;
      int64_t shift = 0;
      switch (zeros) {
        case 0:
          break;
        case 1:
        case 4:
        case 5: {
          int b = ReadBit();
          if (b < 0) return false;
          int64_t n = zeros == 1 ? 1 : zeros == 4 ? 2 : 3;
          shift = b == 1 ? n : -n;
          break;
        }
        case 2: {
          Run run1 = GetRun(black);
          int64_t r1 = run1.length + (a0 < 0 ? 1 : 0);
          if (r1 < 0) return false;
          int64_t a1 = a0 + r1;
          if (black) Fill(a0, a1);
          Run run2 = GetRun(!black);
          if (run2.length < 0) return false;
          int64_t a2 = a1 + run2.length;
          if (!black) Fill(a1, a2);
          if (a2 >= columns_) return true;
          a0 = a2;
          continue;
        }
        case 3:
          if (black) Fill(a0, b2);
          if (b2 >= columns_) return true;
          a0 = b2;
          continue;
        case 6:
          // An extension: its three bits are skipped and coding goes on.
          if (nbits_ - pos_ < 3) return false;
          pos_ += 3;
          continue;
        default:
          pos_ = std::min(code_start + 12, nbits_);
          return false;
      }
      int64_t a1 = b1 + shift;
      if (black) Fill(a0, a1);
      if (a1 >= columns_) return true;
      if (a0 >= a1) return false;
      a0 = a1;
      black = !black;
    }
    return false;
  }

  std::span<const uint8_t> data_;
  uint64_t nbits_;
  uint64_t pos_ = 0;
  int64_t columns_;
  int64_t k_;
  bool eol_;
  bool byte_align_;
  bool black_is1_;
  size_t stride_;
  std::vector<uint8_t> line_;
  std::vector<uint8_t> ref_;  // the previous row, never inverted
  bool damaged_ = false;
};

}  // namespace

std::optional<std::vector<uint8_t>> Decode(std::span<const uint8_t> data, const Params& p,
                                           bool* damaged) {
  if (p.columns < 1 || p.columns > kMaxSize || p.rows < 1 || p.rows > kMaxSize) {
    return std::nullopt;
  }
  Decoder d(data, p);
  const size_t stride = static_cast<size_t>((p.columns + 7) / 8);
  std::vector<uint8_t> out;
  out.reserve(std::min(stride + 16 * std::min(data.size(), kMaxData),
                       static_cast<size_t>(p.rows) * stride));
  int64_t row = 0;
  while (row < p.rows && d.NextLine(&out)) ++row;
  if (damaged != nullptr) *damaged = d.damaged() || row < p.rows;
  return out;
}

}  // namespace tavry::pdfrender::ccitt
