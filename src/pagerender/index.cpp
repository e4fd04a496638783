/*
 * Writes a page text index to bytes, reads it back, and finds the rectangle around a run of
 * characters. Both directions go through the same small helpers, which fix the byte order whatever
 * the machine's own. The writer refuses an index whose characters and boxes differ in number. The
 * reader checks the header, the text length, the character count and the box bytes in that order,
 * each check relying on the ones before.
 */
#include "pagerender/index.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tavry::pagerender {

namespace {

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Narrows to single precision, so 0.1 reads back as 0.1f.
void PutF32(std::string& out, double v) {
  PutU32(out, std::bit_cast<uint32_t>(static_cast<float>(v)));
}

// Checks no bounds: the caller makes sure that four bytes stand at `at`. The cast to uint8_t keeps
// a byte of 0x80 or more from spreading its sign into the higher bits.
uint32_t GetU32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}
double GetF32(std::string_view in, size_t at) { return std::bit_cast<float>(GetU32(in, at)); }

}  // namespace

std::pair<Rect, bool> Index::Bounds(int64_t start, int64_t end) const {
  if (start < 0 || end > static_cast<int64_t>(boxes.size()) || start >= end) return {{}, false};
  // Starts from the first box, as a zero Rect would stretch the result to the origin.
  Rect r = boxes[start];
  for (int64_t i = start + 1; i < end; ++i) {
    r.left = std::min(r.left, boxes[i].left);
    r.bottom = std::min(r.bottom, boxes[i].bottom);
    r.right = std::max(r.right, boxes[i].right);
    r.top = std::max(r.top, boxes[i].top);
  }
  return {r, true};
}

base::Result<std::string> Index::MarshalBinary() const {
  const size_t runes = base::RuneCount(text);
  if (runes != boxes.size()) {
    return base::Error::New(
        fmt::format("pagerender: index has {} runes and {} boxes", runes, boxes.size()));
  }
  // Sizes in 64 bits: neither count can overflow it, and both must fit in 32.
  const uint64_t size = kIndexHeader + uint64_t{text.size()} + kIndexBoxBytes * uint64_t{runes};
  if (size >= (uint64_t{1} << 32)) {
    return base::Error::New(fmt::format("pagerender: index of {} bytes is too large", size));
  }
  std::string out;
  out.reserve(size);
  out += kIndexMagic;
  PutF32(out, box.width);
  PutF32(out, box.height);
  PutU32(out, static_cast<uint32_t>(runes));
  PutU32(out, static_cast<uint32_t>(text.size()));
  out += text;
  for (const Rect& r : boxes) {
    PutF32(out, r.left);
    PutF32(out, r.bottom);
    PutF32(out, r.right);
    PutF32(out, r.top);
  }
  return out;
}

base::Result<Index> UnmarshalIndex(std::string_view in) {
  if (in.size() < kIndexHeader || in.substr(0, 4) != kIndexMagic) return ErrNotIndex;
  Index ix;
  ix.box = {GetF32(in, 4), GetF32(in, 8)};
  // Held in 64 bits so that adding the header cannot wrap: 20 + 4294967295 gives 4294967315.
  const uint64_t n = GetU32(in, 12);
  const uint64_t t = GetU32(in, 16);
  if (in.size() < kIndexHeader + t) {
    return base::Error::New("pagerender: index text runs past its end");
  }
  ix.text = std::string(in.substr(kIndexHeader, t));
  const size_t runes = base::RuneCount(ix.text);
  if (n != runes) {
    return base::Error::New(
        fmt::format("pagerender: index declares {} runes, text holds {}", n, runes));
  }
  const size_t rest = in.size() - kIndexHeader - t;
  // An exact match, so the loop below, in steps of 16, ends on the last byte and reads none past
  // it.
  if (rest != kIndexBoxBytes * n) {
    return base::Error::New(
        fmt::format("pagerender: index has {} bytes of boxes, wants {}", rest, kIndexBoxBytes * n));
  }
  ix.boxes.reserve(n);
  for (size_t at = kIndexHeader + t; at < in.size(); at += kIndexBoxBytes) {
    ix.boxes.push_back(
        {GetF32(in, at), GetF32(in, at + 4), GetF32(in, at + 8), GetF32(in, at + 12)});
  }
  return ix;
}

}  // namespace tavry::pagerender
