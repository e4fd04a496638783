/*
 * Assembles font files in memory from the inside out. SimpleGlyph and CompositeGlyph encode glyph
 * records, Tables wraps those of a spec into the tables a face needs, and BuildFromTables puts a
 * directory in front of them. BuildCollection repeats this for each face, passing its final file
 * position down as the base. All of them append through Be, whose calls chain because each returns
 * the object itself.
 */
#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font::testing {

// Keeps the low 8 bits only. The wider writers rely on this, and so do negative values cast to
// unsigned: -200 written by U16 comes out as FF 38, its two's complement form.
Be& Be::U8(uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  return *this;
}
Be& Be::U16(uint32_t v) { return U8(v >> 8).U8(v); }
Be& Be::U32(uint32_t v) { return U16(v >> 16).U16(v); }
Be& Be::Raw(const std::vector<uint8_t>& bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
  return *this;
}
Be& Be::Tag(const std::string& tag) {
  for (char c : tag) U8(static_cast<uint8_t>(c));
  return *this;
}

std::vector<uint8_t> SimpleGlyph(const std::vector<std::vector<Point>>& contours, int x_min) {
  Be g;
  g.U16(static_cast<uint32_t>(contours.size()))
      .U16(static_cast<uint32_t>(x_min))
      .U16(0)
      .U16(0)
      .U16(0);
  // The format stores the index of each contour's last point, counted through the whole glyph,
  // hence the start at -1: contours of 4 and 3 points give 3 and 6.
  int end = -1;
  for (const auto& c : contours) {
    end += static_cast<int>(c.size());
    g.U16(static_cast<uint32_t>(end));
  }
  g.U16(0);  // no instructions
  for (const auto& c : contours) {
    for (const Point& p : c) g.U8(p.on ? 1 : 0);  // long x and y deltas
  }
  // Deltas run on from one contour to the next, so this is not reset between them. It is reset
  // before the y values, which form a list of their own after all the x values.
  int last = 0;
  for (const auto& c : contours) {
    for (const Point& p : c) {
      g.U16(static_cast<uint32_t>(p.x - last));
      last = p.x;
    }
  }
  last = 0;
  for (const auto& c : contours) {
    for (const Point& p : c) {
      g.U16(static_cast<uint32_t>(p.y - last));
      last = p.y;
    }
  }
  return g.b;
}

std::vector<uint8_t> CompositeGlyph(const std::vector<Component>& components) {
  Be g;
  // A contour count of -1 marks a composite glyph.
  g.U16(0xFFFF).U16(0).U16(0).U16(0).U16(0);
  for (size_t i = 0; i < components.size(); ++i) {
    const Component& c = components[i];
    // Bit 0 makes the two arguments 16-bit words and bit 1 makes them x and y offsets. 0x20 says
    // another component follows, so the last record must lack it.
    uint32_t flags = 1 | 2 | c.extra_flags | (i + 1 < components.size() ? 0x20 : 0);
    g.U16(flags).U16(c.glyph).U16(static_cast<uint32_t>(c.dx)).U16(static_cast<uint32_t>(c.dy));
    for (int s : c.scale) g.U16(static_cast<uint32_t>(s));
  }
  return g.b;
}

std::map<std::string, std::vector<uint8_t>> Tables(const SfntSpec& spec) {
  std::map<std::string, std::vector<uint8_t>> t;
  Be head;
  head.U32(0x10000)
      .U32(0)
      .U32(0)
      .U32(0x5F0F3CF5)
      .U16(0)
      .U16(static_cast<uint32_t>(spec.units_per_em));
  while (head.b.size() < 50) head.U8(0);
  // The padding above ends at byte 50, where 'head' keeps its 'loca' format.
  head.U16(1).U16(0);  // long 'loca'
  t["head"] = head.b;
  t["maxp"] = Be().U32(0x5000).U16(static_cast<uint32_t>(spec.glyphs.size())).b;
  Be loca, glyf;
  for (const auto& g : spec.glyphs) {
    // A glyph without data gets the same offset as the next entry, which is how 'loca' marks it
    // empty. Padding follows each glyph, so after one of 10 bytes the next starts at 12.
    loca.U32(static_cast<uint32_t>(glyf.b.size()));
    glyf.Raw(g);
    while (glyf.b.size() % 4 != 0) glyf.U8(0);
  }
  // One entry more than there are glyphs, because a glyph's length is the distance to the next
  // offset.
  loca.U32(static_cast<uint32_t>(glyf.b.size()));
  t["loca"] = loca.b;
  t["glyf"] = glyf.b;
  Be hhea;
  hhea.U32(0x10000).U16(800).U16(static_cast<uint32_t>(-200));
  while (hhea.b.size() < 34) hhea.U8(0);
  hhea.U16(static_cast<uint32_t>(spec.metrics.size()));
  t["hhea"] = hhea.b;
  Be hmtx;
  for (auto [adv, lsb] : spec.metrics)
    hmtx.U16(static_cast<uint32_t>(adv)).U16(static_cast<uint32_t>(lsb));
  t["hmtx"] = hmtx.b;
  if (!spec.cmap.empty()) t["cmap"] = spec.cmap;
  if (!spec.post.empty()) t["post"] = spec.post;
  // Comes last, so an extra table replaces a built one with the same tag.
  for (const auto& [tag, bytes] : spec.extra) t[tag] = bytes;
  return t;
}

std::vector<uint8_t> BuildFromTables(const std::string& version,
                                     const std::map<std::string, std::vector<uint8_t>>& tables,
                                     uint32_t base) {
  Be out;
  out.Tag(version).U16(static_cast<uint32_t>(tables.size())).U16(0).U16(0).U16(0);
  // Table data starts after the 12-byte header and one 16-byte record per table: with 6 tables and
  // base 0, at 108. The recorded lengths leave out the padding.
  uint32_t offset = base + 12 + 16 * static_cast<uint32_t>(tables.size());
  Be data;
  for (const auto& [tag, bytes] : tables) {
    out.Tag(tag)
        .U32(0)
        .U32(offset + static_cast<uint32_t>(data.b.size()))
        .U32(static_cast<uint32_t>(bytes.size()));
    data.Raw(bytes);
    while (data.b.size() % 4 != 0) data.U8(0);
  }
  return out.Raw(data.b).b;
}

std::vector<uint8_t> BuildSfnt(const SfntSpec& spec, uint32_t base) {
  return BuildFromTables(spec.version, Tables(spec), base);
}

std::vector<uint8_t> BuildCollection(const std::vector<SfntSpec>& faces) {
  Be out;
  out.Tag("ttcf").U32(0x10000).U32(static_cast<uint32_t>(faces.size()));
  // Two faces give a header of 20 bytes, so the first face is built with base 20 and the second
  // with 20 plus the first one's size.
  uint32_t header = 12 + 4 * static_cast<uint32_t>(faces.size());
  std::vector<std::vector<uint8_t>> built;
  uint32_t offset = header;
  for (const SfntSpec& f : faces) {
    built.push_back(BuildSfnt(f, offset));
    out.U32(offset);
    offset += static_cast<uint32_t>(built.back().size());
  }
  for (const auto& b : built) out.Raw(b);
  return out.b;
}

}  // namespace tavry::pdfrender::font::testing
