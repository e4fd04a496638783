/*
 * Decodes the two structures CFF tables are built from, turning damaged input into an error, a
 * shorter list or a missing value. ReadIndex checks an INDEX's offsets in one pass and leaves the
 * items where they lie, to be cut out on demand. Dict::Parse walks operand and operator bytes,
 * hands real numbers to ReadReal, and files the gathered operands under the operator that follows
 * them. Operands, Int and Matrix then look them up by that key.
 */
#include "pdfrender/font/cff/dict.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/floats.h"

namespace tavry::pdfrender::font::cff {
namespace {

constexpr size_t kMaxOperands = 48;

const base::Error kIndexRange = base::Error::New("cff: INDEX out of range");
const base::Error kBadOffSize = base::Error::New("cff: bad offSize");
const base::Error kOffsetsRange = base::Error::New("cff: INDEX offsets out of range");
const base::Error kItemRange = base::Error::New("cff: INDEX item out of range");

// A value past the range of doubles is an infinity; text that is no number is 0.
double TextValue(const std::string& text) {
  base::Result<double> v = base::ParseFloat(text);
  if (v.ok()) return *v;
  if (base::Is(v.error(), base::ErrRange)) {
    double inf = std::numeric_limits<double>::infinity();
    return !text.empty() && text[0] == '-' ? -inf : inf;
  }
  return 0;
}

template <uint32_t kSize>
uint64_t ValidItemsOf(const Bytes& offsets, uint64_t count, uint64_t limit) {
  if (offsets.size() != (count + 1) * kSize) return 0;
  // Every index below is under offsets.size(), checked just above: the bounds-checked reads of
  // Bytes made this loop, and so the parse of a 65,535-glyph font, twice as slow.
  const uint8_t* o = offsets.data();
  // Written out per size, so that the compiler turns each into one load and a byte swap.
  auto at = [o](uint64_t i) -> uint64_t {
    const uint8_t* b = o + i * kSize;
    if constexpr (kSize == 1) {
      return b[0];
    } else if constexpr (kSize == 2) {
      return uint64_t{b[0]} << 8 | b[1];
    } else if constexpr (kSize == 3) {
      return uint64_t{b[0]} << 16 | uint64_t{b[1]} << 8 | b[2];
    } else {
      return uint64_t{b[0]} << 24 | uint64_t{b[1]} << 16 | uint64_t{b[2]} << 8 | b[3];
    }
  };
  uint64_t start = at(0);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t end = at(i + 1);
    // Offsets 1, 4, 3 give 1: the second item would end before it starts. An end equal to its
    // start passes, as an empty item.
    if (end < start || end > limit) return i;
    start = end;
  }
  return count;
}

// How many items lead the INDEX before the first whose offsets go backwards or past `limit` (the
// bytes after the offset array). Every charstring of a 65,535-glyph font passes here at each
// parse, so the loop is made for each offset size.
uint64_t ValidItems(const Bytes& offsets, uint64_t count, uint32_t off_size, uint64_t limit) {
  switch (off_size) {
    case 1:
      return ValidItemsOf<1>(offsets, count, limit);
    case 2:
      return ValidItemsOf<2>(offsets, count, limit);
    case 3:
      return ValidItemsOf<3>(offsets, count, limit);
    // Only 4 arrives here, since ReadIndex turns away sizes outside 1 to 4 first.
    default:
      return ValidItemsOf<4>(offsets, count, limit);
  }
}

}  // namespace

Index ReadIndex(const Bytes& data, int64_t pos) {
  Index out;
  if (pos < 0 || !data.Has(static_cast<uint64_t>(pos), 2)) {
    out.error = kIndexRange;
    return out;
  }
  uint64_t p = static_cast<uint64_t>(pos);
  uint64_t count = data.U16(p);
  // An empty INDEX is its two count bytes alone, with no offSize and no offsets, so the end lies
  // right behind them.
  if (count == 0) {
    out.end = p + 2;
    return out;
  }
  if (!data.Has(p, 3)) {
    out.error = kIndexRange;
    return out;
  }
  uint32_t off_size = data.U8(p + 2);
  if (off_size < 1 || off_size > 4) {
    out.error = kBadOffSize;
    return out;
  }
  if (!data.Has(p + 3, (count + 1) * off_size)) {
    out.error = kOffsetsRange;
    return out;
  }
  // Offsets count from 1, so the base is the last byte of the offset array. With p = 0, two items
  // and offSize 1, the offsets lie at 3 to 5 and the base is 5: offsets 1, 3, 6 name the bytes 6
  // to 7 and 8 to 10, and the INDEX ends at 11.
  uint64_t base = p + 2 + (count + 1) * off_size;
  IndexItems& items = out.items;
  items.data_ = data;
  items.offsets_ = p + 3;
  items.base_ = base;
  items.off_size_ = off_size;
  items.count_ =
      ValidItems(data.Sub(p + 3, (count + 1) * off_size), count, off_size, data.size() - base);
  // The items before the bad one stay readable, but `end` is still 0, as on the other error paths:
  // check `error` before reading on from `end`.
  if (items.count_ < count) {
    out.error = kItemRange;
    return out;
  }
  out.end = base + items.Offset(p + 3 + count * off_size);
  return out;
}

// Collects the number as text, two nibbles a byte, until the nibble 0xf or the end of the bytes.
// The bytes 1a 5f give "1.5" with 2 used; an 0xf in the high nibble still uses up its whole byte.
std::pair<size_t, double> ReadReal(const Bytes& bytes, uint64_t pos) {
  std::string text;
  size_t used = 0;
  for (uint64_t i = pos; i < bytes.size(); ++i) {
    ++used;
    uint32_t b = bytes.U8(i);
    for (uint32_t nibble : {b >> 4, b & 15}) {
      if (nibble <= 9) {
        text += static_cast<char>('0' + nibble);
      } else if (nibble == 0xa) {
        text += '.';
      } else if (nibble == 0xb) {
        text += 'E';
      } else if (nibble == 0xc) {
        text += "E-";
      } else if (nibble == 0xe) {
        text += '-';
      } else if (nibble == 0xf) {
        return {used, TextValue(text)};
      }
    }
  }
  return {used, TextValue(text)};
}

Dict Dict::Parse(const Bytes& d) {
  Dict dict;
  std::vector<double> operands;
  auto push = [&](double v) {
    // Operands past the limit are dropped while their bytes are still consumed, so the parse stays
    // in step with the data.
    if (operands.size() < kMaxOperands) operands.push_back(v);
  };
  for (uint64_t i = 0; i < d.size();) {
    uint32_t b0 = d.U8(i);
    if (b0 <= 21) {
      int key = static_cast<int>(b0);
      if (b0 == 12) {
        // A token cut short by the end of the data stops the parse; the operators filed before it
        // are kept.
        if (!d.Has(i + 1, 1)) break;
        key = 1200 + static_cast<int>(d.U8(i + 1));
        ++i;
      }
      ++i;
      // A repeated operator replaces its earlier operands. The clear() makes the moved-from vector
      // surely empty for the next operator.
      dict.ops_[key] = std::move(operands);
      operands.clear();
    } else if (b0 == 28) {
      if (!d.Has(i + 1, 2)) break;
      push(d.I16(i + 1));
      i += 3;
    } else if (b0 == 29) {
      if (!d.Has(i + 1, 4)) break;
      push(static_cast<int32_t>(d.U32(i + 1)));
      i += 5;
    } else if (b0 == 30) {
      auto [used, v] = ReadReal(d, i + 1);
      push(v);
      i += 1 + used;
    } else if (b0 >= 32 && b0 <= 246) {
      push(static_cast<double>(b0) - 139);
      ++i;
    } else if (b0 >= 247 && b0 <= 254) {
      if (!d.Has(i + 1, 1)) break;
      double b1 = d.U8(i + 1);
      // 247 0 gives 108 and 250 255 gives 1131; 251 0 gives -108 and 254 255 gives -1131.
      push(b0 <= 250 ? (b0 - 247.0) * 256 + b1 + 108 : -(b0 - 251.0) * 256 - b1 - 108);
      i += 2;
    } else {
      ++i;  // 22 to 27, 31 and 255: reserved
    }
  }
  return dict;
}

const std::vector<double>* Dict::Operands(int key) const {
  auto it = ops_.find(key);
  return it == ops_.end() ? nullptr : &it->second;
}

std::optional<int64_t> Dict::Int(int key) const {
  const std::vector<double>* ops = Operands(key);
  if (ops == nullptr || ops->empty()) return std::nullopt;
  double v = ops->back();
  // Written as a negated range test so that NaN fails it too; casting NaN or an infinity to an
  // integer is undefined.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<geom::Matrix> Dict::Matrix() const {
  const std::vector<double>* ops = Operands(1207);
  if (ops == nullptr || ops->size() != 6) return std::nullopt;
  const std::vector<double>& o = *ops;
  geom::Matrix m{o[0], o[1], o[2], o[3], o[4], o[5]};
  if (geom::Det(m) == 0) return std::nullopt;
  return m;
}

}  // namespace tavry::pdfrender::font::cff
