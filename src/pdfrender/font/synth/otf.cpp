/*
 * Builds the tables of an OpenType font as big-endian byte strings and joins them into one file.
 * OTF fills a map from tag to bytes, with the box from FontBox, the character map from Cmap and
 * the outlines from CFF; Sfnt then adds the directory, padding and checksums. Glyph i has id i + 1
 * throughout, after .notdef, so the counts in hhea and maxp, the records of hmtx, the ids in Cmap
 * and the order in CFF must change together.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "pdfrender/font/synth/synth.h"

namespace tavry::pdfrender::font::synth {

namespace {

void Be(std::string& dst, uint64_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    dst += static_cast<char>(static_cast<uint8_t>((v >> shift) & 0xFF));
  }
}
// The cast keeps the low 16 bits, so negative values come out in two's complement: -200 is written
// FF 38.
void U16(std::string& dst, int64_t v) { Be(dst, static_cast<uint16_t>(v), 2); }
void U32(std::string& dst, int64_t v) { Be(dst, static_cast<uint32_t>(v), 4); }

int16_t Clamp16(double v) {
  if (!(v > -32768)) return -32768;  // NaN too
  if (v > 32767) return 32767;
  return static_cast<int16_t>(v);
}

// Bytes missing from the last word count as zero, so a table has the same sum with or without its
// padding.
uint32_t Checksum(std::string_view data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; k++) {
      word = word << 8 | (i + k < data.size() ? static_cast<uint8_t>(data[i + k]) : 0);
    }
    sum += word;
  }
  return sum;
}

int Log2(int v) {
  int n = 0;
  while ((2 << n) <= v) n++;
  return n;
}

struct Box {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A rectangle of four zeros stands for a glyph that draws nothing and is skipped, or it would pull
// the origin into the box. Edges round outward: 50.7 to 500.2 becomes 50 to 501.
Box FontBox(std::span<const geom::Rect> bounds) {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const geom::Rect& r : bounds) {
    if (r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0) continue;
    x0 = any ? std::min(x0, r.x0) : r.x0;
    y0 = any ? std::min(y0, r.y0) : r.y0;
    x1 = any ? std::max(x1, r.x1) : r.x1;
    y1 = any ? std::max(y1, r.y1) : r.y1;
    any = true;
  }
  if (!any) return {};
  return {Clamp16(std::floor(x0)), Clamp16(std::floor(y0)), Clamp16(std::ceil(x1)),
          Clamp16(std::ceil(y1))};
}

// A format 4 map, whose segments must ascend, hence the sort. Neighbouring codes share a segment
// while id minus code stays the same: carriers E000, E001 and E005 with ids 1, 2 and 3 give
// E000-E001, E005 and the closing segment, so s is 3, p is 2 and the length is 40.
std::string Cmap(std::span<const Glyph> glyphs) {
  std::vector<std::pair<uint32_t, int64_t>> pairs;
  for (size_t i = 0; i < glyphs.size(); i++) {
    const uint32_t c = glyphs[i].carrier;
    if (c >= 1 && c <= 0xFFFE) pairs.emplace_back(c, static_cast<int64_t>(i) + 1);
  }
  std::sort(pairs.begin(), pairs.end());
  struct Segment {
    int64_t start, end, delta;
  };
  std::vector<Segment> segs;
  for (const auto& [c, gid] : pairs) {
    const int64_t delta = gid - c;
    if (!segs.empty() && c == segs.back().end + 1 && delta == segs.back().delta) {
      segs.back().end = c;
    } else {
      segs.push_back({c, c, delta});
    }
  }
  // The format requires a last segment ending at 0xFFFF. Its delta of 1 wraps that code to glyph
  // 0, which is why the loop above leaves 0xFFFF out.
  segs.push_back({0xFFFF, 0xFFFF, 1});
  const auto s = static_cast<int>(segs.size());
  const int p = 1 << Log2(s);
  std::string out;
  U16(out, 0);
  U16(out, 1);
  U16(out, 3);
  U16(out, 1);
  U32(out, 12);
  U16(out, 4);
  // The length has 16 bits. A full shard of 6400 carriers, each in its own segment, still fits
  // with 51224.
  U16(out, 16 + 8 * s);
  U16(out, 0);
  U16(out, 2 * s);
  U16(out, 2 * p);
  U16(out, Log2(p));
  U16(out, 2 * s - 2 * p);
  for (const Segment& g : segs) U16(out, g.end);
  U16(out, 0);
  for (const Segment& g : segs) U16(out, g.start);
  for (const Segment& g : segs) U16(out, g.delta);  // modulo 65536
  // Zero range offsets mean that the id is simply the code plus the delta.
  for (size_t i = 0; i < segs.size(); i++) U16(out, 0);
  return out;
}

std::string Name() {
  static const char* const kStrings[] = {"F", "Regular", "F", "F", "Version 1.0", "F"};
  std::string records, strings;
  for (int id = 1; id <= 6; id++) {
    const std::string_view s = kStrings[id - 1];
    U16(records, 3);
    U16(records, 1);
    U16(records, 0x0409);
    U16(records, id);
    // The strings are ASCII stored as UTF-16, hence two bytes for each character.
    U16(records, static_cast<int64_t>(2 * s.size()));
    U16(records, static_cast<int64_t>(strings.size()));
    for (char c : s) U16(strings, static_cast<uint8_t>(c));
  }
  std::string out;
  U16(out, 0);
  U16(out, 6);
  U16(out, 6 + 12 * 6);
  return out + records + strings;
}

std::string Sfnt(const std::map<std::string, std::string>& tables) {
  const auto n = static_cast<int>(tables.size());
  const int q = 1 << Log2(n);
  std::string out = "OTTO";
  U16(out, n);
  U16(out, 16 * q);
  U16(out, Log2(q));
  U16(out, 16 * (n - q));
  size_t offset = 12 + 16 * static_cast<size_t>(n);
  size_t head_at = 0;
  // The map yields tags in ascending byte order, as the directory needs for binary search. The
  // directory records the unpadded length, while offsets advance by the padded one; both must
  // match the padding in the next loop.
  for (const auto& [tag, data] : tables) {
    out += tag;
    U32(out, Checksum(data));
    U32(out, static_cast<int64_t>(offset));
    U32(out, static_cast<int64_t>(data.size()));
    if (tag == "head") head_at = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : tables) {
    out += data;
    out.resize((out.size() + 3) / 4 * 4, '\0');
  }
  // The sum is taken while the adjustment field, at byte 8 of head, is still zero. Writing the
  // difference there makes the whole file sum to 0xB1B0AFBA, so nothing may change in out
  // afterwards.
  const uint32_t adjust = 0xB1B0AFBAu - Checksum(out);
  std::string adjusted;
  U32(adjusted, adjust);
  out.replace(head_at + 8, 4, adjusted);
  return out;
}

}  // namespace

std::string OTF(int upm, std::span<const Glyph> glyphs, std::span<const geom::Rect> bounds,
                int ascender, int descender) {
  if (ascender == 0 && descender == 0) {
    ascender = static_cast<int>(0.8 * upm);
    descender = -static_cast<int>(0.2 * upm);
  }
  const auto n = static_cast<int64_t>(glyphs.size());
  const Box box = FontBox(bounds);
  int32_t max_advance = 0;
  // Without glyphs the range is just the first carrier; otherwise the extremes start reversed, so
  // that the first glyph replaces both.
  uint32_t first = glyphs.empty() ? kFirstCarrier : 0xFFFFFFFF,
           last = glyphs.empty() ? kFirstCarrier : 0;
  for (const Glyph& g : glyphs) {
    max_advance = std::max(max_advance, g.advance);
    first = std::min(first, g.carrier);
    last = std::max(last, g.carrier);
  }
  std::map<std::string, std::string> t;

  std::string& head = t["head"];
  U16(head, 1);
  U16(head, 0);
  U32(head, 0x00010000);
  U32(head, 0);
  U32(head, 0x5F0F3CF5);
  U16(head, 0x000B);
  U16(head, upm);
  head.append(16, '\0');
  for (int16_t v : {box.x0, box.y0, box.x1, box.y1}) U16(head, v);
  U16(head, 0);
  U16(head, 3);
  U16(head, 2);
  U16(head, 0);
  U16(head, 0);

  std::string& hhea = t["hhea"];
  U32(hhea, 0x00010000);
  U16(hhea, ascender);
  U16(hhea, descender);
  U16(hhea, 0);
  U16(hhea, max_advance);
  U16(hhea, 0);
  U16(hhea, 0);
  U16(hhea, box.x1);
  U16(hhea, 1);
  U16(hhea, 0);
  U16(hhea, 0);
  hhea.append(8, '\0');
  U16(hhea, 0);
  U16(hhea, n + 1);

  std::string& maxp = t["maxp"];
  // Version 0.5, the short form for CFF outlines, holds nothing but the glyph count.
  U32(maxp, 0x00005000);
  U16(maxp, n + 1);

  std::string& hmtx = t["hmtx"];
  U32(hmtx, 0);
  for (size_t i = 0; i < glyphs.size(); i++) {
    U16(hmtx, glyphs[i].advance);
    U16(hmtx, i < bounds.size() ? Clamp16(std::floor(bounds[i].x0)) : 0);
  }

  std::string& os2 = t["OS/2"];
  U16(os2, 4);
  U16(os2, max_advance / 2);
  U16(os2, 400);
  U16(os2, 5);
  U16(os2, 0);
  os2.append(16, '\0');
  U16(os2, upm / 20);
  U16(os2, upm / 4);
  U16(os2, 0);
  os2.append(10, '\0');
  U32(os2, 0);
  // Bit 60 of the Unicode ranges: the Private Use Area, where the carriers lie.
  U32(os2, 0x10000000);
  U32(os2, 0);
  U32(os2, 0);
  os2 += "    ";
  U16(os2, 0x0040);
  U16(os2, first);
  U16(os2, last);
  U16(os2, ascender);
  U16(os2, descender);
  U16(os2, 0);
  U16(os2, std::max<int>(ascender, box.y1));
  // This descent counts downward as positive: a descender of -200 with a lowest point of -250
  // gives 250, so that deep glyphs are not clipped.
  U16(os2, std::max<int>(-descender, -box.y0));
  U32(os2, 1);
  U32(os2, 0);
  U16(os2, 0);
  U16(os2, 0);
  U16(os2, 0);
  U16(os2, 0x0020);
  U16(os2, 0);

  std::string& post = t["post"];
  // Version 3.0 carries no glyph names.
  U32(post, 0x00030000);
  post.append(28, '\0');

  t["name"] = Name();
  t["cmap"] = Cmap(glyphs);
  t["CFF "] = CFF(glyphs, upm);
  return Sfnt(t);
}

}  // namespace tavry::pdfrender::font::synth
