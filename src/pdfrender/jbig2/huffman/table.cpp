/*
 * Builds Huffman tables from prefix lengths and reads values with them. Standard and custom tables
 * both end in the same code assignment, which also fills an index by prefix length. The decoder
 * extends a code bit by bit, asks that index for a line after each bit, then reads the line's
 * extra bits as an offset. A table must be fully parsed before it is used, since the index is
 * built last.
 */
#include "pdfrender/jbig2/huffman/table.h"

#include <algorithm>
#include <climits>

namespace tavry::jbig2::huffman {

namespace {
// Needed because a line with RANGELEN 0 advances by a single value, so a wide HTLOW to HTHIGH span
// could ask for billions of lines.
constexpr size_t kMaxRangeLines = 1024;
}  // namespace

std::vector<uint32_t> AssignCodes(const std::vector<int32_t>& prefix_lengths) {
  int32_t lenmax = 0;
  for (int32_t len : prefix_lengths) lenmax = std::max(lenmax, len);
  std::vector<uint32_t> count(static_cast<size_t>(lenmax) + 1, 0);
  for (int32_t len : prefix_lengths) {
    if (len > 0) ++count[static_cast<size_t>(len)];
  }
  std::vector<uint32_t> codes(prefix_lengths.size(), 0);
  uint32_t first = 0;
  // Lengths 2, 2, 1 show the steps: length 1 starts at 0, length 2 at (0 + 1) * 2 = 2, so the
  // codes are 10, 11 and 0. count[0] stays 0, which makes the shortest codes start at zero.
  for (int32_t len = 1; len <= lenmax; ++len) {
    // Codes wrap in 32 bits for absurd lengths, as signed codes would.
    first = (first + count[static_cast<size_t>(len) - 1]) * 2;
    uint32_t next = first;
    for (size_t i = 0; i < prefix_lengths.size(); ++i) {
      if (prefix_lengths[i] == len) codes[i] = next++;
    }
  }
  return codes;
}

void Table::AssignCode() {
  std::vector<int32_t> lengths;
  lengths.reserve(codes_.size());
  for (const Code& c : codes_) lengths.push_back(std::max(c.Codelen, 0));
  std::vector<uint32_t> codes = AssignCodes(lengths);
  for (auto& lines : lines_by_len_) lines.clear();
  first_code_.fill(0);
  for (size_t i = 0; i < codes_.size(); ++i) {
    codes_[i].Code = static_cast<int32_t>(codes[i]);
    int32_t len = codes_[i].Codelen;
    // Custom tables can carry lengths up to 255; lines beyond 33 bits keep a code but are left out
    // of the index and cannot match.
    if (len <= 0 || len > kMaxPrefixBits) continue;
    auto& lines = lines_by_len_[static_cast<size_t>(len)];
    if (lines.empty()) first_code_[static_cast<size_t>(len)] = codes[i];
    lines.push_back(static_cast<int32_t>(i));
  }
}

int32_t Table::LineFor(int bits, uint32_t code) const {
  if (bits <= 0 || bits > kMaxPrefixBits) return -1;
  const auto& lines = lines_by_len_[static_cast<size_t>(bits)];
  // Codes of one length are consecutive in table order, so the offset from the first names
  // the line.
  uint32_t k = code - first_code_[static_cast<size_t>(bits)];
  return k < lines.size() ? lines[k] : -1;
}

Table Table::FromStream(bio::BitStream* stream) {
  Table t;
  t.ok_ = t.ParseFromCodedBuffer(stream);
  return t;
}

bool Table::ParseFromCodedBuffer(bio::BitStream* stream) {
  base::Result<uint8_t> flags = stream->Read1Byte();
  if (!flags.ok()) return false;
  htoob_ = (*flags & 1) != 0;
  // Field widths are stored less one: flags 0x42 mean 2-bit prefix lengths, 5-bit range lengths
  // and no out-of-band line.
  uint32_t htps = ((*flags >> 1) & 7) + 1;
  uint32_t htrs = ((*flags >> 4) & 7) + 1;
  base::Result<uint32_t> low = stream->ReadInteger();
  if (!low.ok()) return false;
  base::Result<uint32_t> high = stream->ReadInteger();
  if (!high.ok()) return false;
  int32_t htlow = static_cast<int32_t>(*low);
  int32_t hthigh = static_cast<int32_t>(*high);
  if (hthigh < htlow) return false;
  codes_.clear();
  auto read = [&](uint32_t n, int32_t* out) {
    base::Result<uint32_t> v = stream->ReadNBits(n);
    if (!v.ok()) return false;
    *out = static_cast<int32_t>(*v);
    return true;
  };
  // In 64 bits, because a step can be as large as 2^31.
  int64_t cur = htlow;
  while (cur < hthigh) {
    if (codes_.size() >= kMaxRangeLines) return false;
    int32_t preflen, rangelen;
    if (!read(htps, &preflen) || !read(htrs, &rangelen) || rangelen >= 32) return false;
    codes_.push_back({preflen, 0, rangelen, static_cast<int32_t>(cur)});
    cur += int64_t{1} << rangelen;
    // From 2^31 on, the position no longer fits the signed 32-bit RANGELOW.
    if (cur >= (int64_t{1} << 31)) return false;
  }
  int32_t preflen;
  // HTLOW - 1 below would overflow for the smallest 32-bit value.
  if (!read(htps, &preflen) || htlow == INT32_MIN) return false;
  codes_.push_back({preflen, 0, 32, htlow - 1});
  if (!read(htps, &preflen)) return false;
  codes_.push_back({preflen, 0, 32, hthigh});
  if (htoob_) {
    if (!read(htps, &preflen)) return false;
    codes_.push_back({preflen, 0, 0, 0});
  }
  AssignCode();
  return true;
}

int Decoder::DecodeAValue(const Table& table, int32_t* result) {
  uint32_t code = 0;
  int32_t line = -1;
  for (int bits = 1; bits <= kMaxPrefixBits; ++bits) {
    base::Result<uint32_t> bit = stream_->Read1Bit();
    if (!bit.ok()) return -1;
    code = code << 1 | *bit;
    line = table.LineFor(bits, code);
    if (line >= 0) break;
  }
  if (line < 0) return -1;
  const Code& c = table.Codes()[static_cast<size_t>(line)];
  // The out-of-band line is the last one; it ends the reading here and leaves `result` untouched.
  if (table.IsHTOOB() && static_cast<uint32_t>(line) + 1 == table.Size()) return 1;
  uint32_t offset = 0;
  if (c.Val1 > 0) {
    base::Result<uint32_t> v = stream_->ReadNBits(static_cast<uint32_t>(c.Val1));
    if (!v.ok()) return -1;
    offset = *v;
  }
  // The lower range counts downwards: RANGELOW -257 with offset 3 gives -260. 64 bits hold the sum
  // of any offset, so the range test below sees the true value.
  int64_t value = static_cast<uint32_t>(line) == table.LowerRangeLine() ? int64_t{c.Val2} - offset
                                                                        : int64_t{c.Val2} + offset;
  if (value < INT32_MIN || value > INT32_MAX) return -1;
  *result = static_cast<int32_t>(value);
  return 0;
}

}  // namespace tavry::jbig2::huffman
