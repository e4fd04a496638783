/*
 * Rebuilds bytes from variable-width LZW codes, growing the string table as it reads. ReadCode
 * takes bits at the width Run asks for, Add extends the table by the previous string plus one
 * byte, and Write emits a code's string. Run must widen its codes exactly when the encoder did,
 * since one wrong width shifts all that follows. A decoder object serves a single Run, as its read
 * position is not reset.
 */
#include <algorithm>
#include <array>

#include "pdfrender/pdf/filter/decoders.h"

namespace tavry::pdfrender::filter::internal {
namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

// The code table held by value: each entry names its prefix's code, so a string is written out
// by walking back from its last byte, with no allocation per entry.
class LzwDecoder {
 public:
  LzwDecoder(std::string_view data, bool early, int64_t max)
      : data_(data), early_(early), max_(max) {
    for (int c = 0; c < 256; c++) {
      prefix_[c] = -1;
      length_[c] = 1;
      last_[c] = first_[c] = static_cast<uint8_t>(c);
    }
  }

  Decoded Run() {
    std::string out;
    out.reserve(static_cast<size_t>(max_ > 0 ? std::min<int64_t>(3 * std::ssize(data_), max_ + 1)
                                             : 3 * std::ssize(data_)));
    int width = 9, next = kFirstFree, prev = -1;
    for (;;) {
      int code = ReadCode(width);
      if (code < 0 || code == kEnd) break;
      if (code == kClear) {
        width = 9;
        next = kFirstFree;
        prev = -1;
        continue;
      }
      if (prev < 0) {
        if (code > 255) return {std::move(out), ErrBadLZWCode};
        out.push_back(static_cast<char>(code));
      } else if (code < next) {
        // Once all 4096 codes are taken the table stays frozen, and known codes still decode until
        // a clear.
        if (next < kTableSize) Add(next++, prev, first_[code]);
        Write(code, out);
      } else if (code == next && next < kTableSize) {
        // The code names the entry being made right now, so it must be added before Write can walk
        // it. Its last byte equals the previous string's first: after "ab" it is "aba".
        Add(next++, prev, first_[prev]);
        Write(code, out);
      } else {
        return {std::move(out), ErrBadLZWCode};
      }
      prev = code;
      // With early change the width grows one code sooner: at `next` 511 instead of 512 for 10
      // bits.
      int n = next + (early_ ? 1 : 0);
      if (n >= 2048) {
        width = 12;
      } else if (n >= 1024) {
        width = 11;
      } else if (n >= 512) {
        width = 10;
      }
      // Checked after the write, so `out` may briefly exceed the cap by part of one table string.
      if (OverLimit(std::ssize(out), max_)) {
        out.resize(static_cast<size_t>(max_));
        return {std::move(out), ErrSizeLimit};
      }
    }
    return {std::move(out), std::nullopt};
  }

 private:
  // The next code, most significant bit first; -1 when fewer bits than `width` remain.
  int ReadCode(int width) {
    while (nbits_ < width) {
      if (pos_ >= data_.size()) return -1;
      // At most 11 bits are left over when a byte is added, so 32 bits suffice; used bits drop off
      // the top.
      bits_ = bits_ << 8 | static_cast<uint8_t>(data_[pos_++]);
      nbits_ += 8;
    }
    nbits_ -= width;
    return static_cast<int>((bits_ >> nbits_) & ((1u << width) - 1));
  }

  void Add(int code, int prefix, uint8_t last) {
    prefix_[code] = static_cast<int16_t>(prefix);
    length_[code] = static_cast<uint16_t>(length_[prefix] + 1);
    last_[code] = last;
    first_[code] = first_[prefix];
  }

  void Write(int code, std::string& out) {
    const size_t n = length_[code];
    const size_t at = out.size();
    out.resize(at + n);
    // Fills from the end, as the chain runs from last byte to first. `length_` stops the loop
    // before the -1 of a literal could be used as an index.
    for (size_t i = n; i-- > 0; code = prefix_[code]) out[at + i] = static_cast<char>(last_[code]);
  }

  std::string_view data_;
  bool early_;
  int64_t max_;
  size_t pos_ = 0;
  uint32_t bits_ = 0;
  int nbits_ = 0;
  std::array<int16_t, kTableSize> prefix_{};
  std::array<uint16_t, kTableSize> length_{};
  std::array<uint8_t, kTableSize> last_{};
  std::array<uint8_t, kTableSize> first_{};
};

}  // namespace

Decoded Lzw(std::string_view data, bool early_change, int64_t max) {
  return LzwDecoder(data, early_change, max).Run();
}

}  // namespace tavry::pdfrender::filter::internal
