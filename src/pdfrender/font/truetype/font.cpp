/*
 * Opens a TrueType face and answers questions about its tables, metrics and glyph names. Parse and
 * ParseAt check the signature and hand over to ParseFace, which records a view of each table by
 * tag and then decodes the header values in a fixed order. Glyph names wait until PostNames is
 * first called, since many uses do not need them. Views and custom names point into the caller's
 * bytes, so those must outlive the Font.
 */
#include <fmt/format.h>

#include <array>
#include <cstring>

#include "pdfrender/font/truetype/truetype.h"

namespace tavry::pdfrender::font::truetype {
namespace {

// The order matters: 'post' data refers to these names by their position.
constexpr std::array<std::string_view, 258> kMacGlyphNames = {
#include "pdfrender/font/truetype/mac_glyph_names.inc"
};

// Checking the length first makes data that is too short a plain mismatch and keeps memcmp inside
// the buffer.
bool TagIs(const Bytes& d, uint64_t off, const char* tag) {
  return d.Has(off, 4) && std::memcmp(d.data() + off, tag, 4) == 0;
}

bool SfntVersion(const Bytes& d, uint64_t off) {
  return TagIs(d, off, "true") || TagIs(d, off, "typ1") || TagIs(d, off, "\0\1\0\0");
}

}  // namespace

// `offset` is where the face's table directory starts. Table offsets inside the directory count
// from the start of `data`, not from the face, which is how the faces of a collection can share
// tables.
base::Result<Font> ParseFace(Bytes data, uint64_t offset, bool cff_allowed) {
  if (!data.Has(offset, 12)) return ErrNotTrueType;
  Font f;
  f.data_ = data;
  uint32_t num_tables = data.U16(offset + 4);
  for (uint32_t i = 0; i < num_tables; ++i) {
    uint64_t rec = offset + 12 + 16 * static_cast<uint64_t>(i);
    // A directory that is cut short keeps the tables read so far.
    if (!data.Has(rec, 16)) break;
    uint32_t table_offset = data.U32(rec + 8);
    if (table_offset > data.size()) continue;
    std::string tag(reinterpret_cast<const char*>(data.data() + rec), 4);
    // When a tag is repeated, the later record replaces the earlier one.
    f.tables_[tag] = data.Sub(table_offset, data.U32(rec + 12));
  }
  // The head table must come first: it sets long_loca_, which ParseMaxp needs to count the entries
  // of 'loca'.
  f.ParseHead();
  f.ParseMaxp();
  f.loca_ = f.Table("loca").value_or(Bytes());
  f.glyf_ = f.Table("glyf").value_or(Bytes());
  // Refuses a face that has CFF outlines and no 'glyf' unless the caller allows it. A face with
  // neither table still opens.
  if (!f.tables_.contains("glyf") && f.tables_.contains("CFF ") && !cff_allowed) {
    return ErrCFFOutlines;
  }
  f.ParseHhea();
  f.hmtx_ = f.Table("hmtx").value_or(Bytes());
  if (std::optional<Bytes> cmap = f.Table("cmap")) f.cmaps = ParseCmaps(*cmap);
  return f;
}

base::Result<Font> Parse(std::span<const uint8_t> bytes) {
  Bytes data(bytes);
  if (data.size() < 12) return ErrNotTrueType;
  if (SfntVersion(data, 0)) return ParseFace(data, 0, false);
  if (TagIs(data, 0, "ttcf")) {
    if (data.size() < 16) return ErrNotTrueType;
    // In a collection, the offset of the first face follows a 12-byte header; this entry point
    // opens that face.
    return ParseFace(data, data.U32(12), false);
  }
  if (TagIs(data, 0, "OTTO")) return ErrCFFOutlines;
  return ErrNotTrueType;
}

// Opens the face at a directory offset the caller already knows, such as a later face of a
// collection. Unlike Parse it accepts CFF faces, whose metrics and character maps are still of
// use.
base::Result<Font> ParseAt(std::span<const uint8_t> bytes, int64_t offset) {
  Bytes data(bytes);
  if (offset < 0) return ErrNotTrueType;
  uint64_t off = static_cast<uint64_t>(offset);
  if (!data.Has(off, 12) || !(SfntVersion(data, off) || TagIs(data, off, "OTTO"))) {
    return ErrNotTrueType;
  }
  return ParseFace(data, off, true);
}

std::optional<Bytes> Font::Table(std::string_view tag) const {
  auto it = tables_.find(tag);
  if (it == tables_.end()) return std::nullopt;
  return it->second;
}

const Cmap* Font::Find(int platform, int encoding) const {
  for (const Cmap& c : cmaps) {
    if (c.platform == platform && c.encoding == encoding) return &c;
  }
  return nullptr;
}

void Font::ParseHead() {
  Bytes head = Table("head").value_or(Bytes());
  if (head.size() < 54) return;
  int upm = static_cast<int>(head.U16(18));
  // Values outside 16 to 16384 fall back to 1000, which also keeps a 0 from reaching code that
  // divides by it.
  units_per_em = upm < 16 || upm > 16384 ? 1000 : upm;
  bbox = {static_cast<double>(head.I16(36)), static_cast<double>(head.I16(38)),
          static_cast<double>(head.I16(40)), static_cast<double>(head.I16(42))};
  long_loca_ = head.I16(50) != 0;
}

void Font::ParseMaxp() {
  Bytes maxp = Table("maxp").value_or(Bytes());
  if (maxp.size() >= 6) num_glyphs = static_cast<int>(maxp.U16(4));
  std::optional<Bytes> loca = Table("loca");
  if (!loca) return;
  // 'loca' holds one entry more than there are glyphs: 404 bytes of 4-byte entries give 101 - 1 =
  // 100. The smaller count wins, so a glyph id below num_glyphs has both of its entries; an empty
  // table gives -1 and is ignored.
  int64_t n = static_cast<int64_t>(loca->size() / (long_loca_ ? 4 : 2)) - 1;
  if (n > 0 && (num_glyphs == 0 || n < num_glyphs)) num_glyphs = static_cast<int>(n);
}

void Font::ParseHhea() {
  Bytes hhea = Table("hhea").value_or(Bytes());
  if (hhea.size() < 36) return;
  ascent = hhea.I16(4);
  descent = hhea.I16(6);
  num_h_metrics_ = static_cast<int>(hhea.U16(34));
}

const Font::Names& Font::PostNames() const {
  // Concurrent first callers wait here until the one parse has finished, so const lookups on a
  // shared Font see complete names.
  std::call_once(names_->once, [&] { ParsePost(*names_); });
  return *names_;
}

void Font::ParsePost(Names& out) const {
  std::vector<std::string_view>& names = out.names;
  Bytes post = Table("post").value_or(Bytes());
  if (post.size() < 32) return;
  uint32_t version = post.U32(0);
  if (version == 0x00010000) {
    // This version stores no names and stands for the standard list, so it cannot name more than
    // 258 glyphs.
    if (num_glyphs > 258) return;
    names.assign(kMacGlyphNames.begin(), kMacGlyphNames.begin() + num_glyphs);
  } else if (version == 0x00020000) {
    uint32_t count = post.size() < 34 ? 0 : post.U16(32);
    if (num_glyphs >= 1 && static_cast<uint32_t>(num_glyphs) < count) {
      count = static_cast<uint32_t>(num_glyphs);
    }
    std::vector<std::string_view> custom;
    for (uint64_t pos = 34 + 2 * static_cast<uint64_t>(count); pos < post.size();) {
      uint32_t len = post.U8(pos);
      // A string that runs past the table ends the list; the ones before it stay usable.
      if (!post.Has(pos + 1, len)) break;
      custom.emplace_back(reinterpret_cast<const char*>(post.data() + pos + 1), len);
      pos += 1 + len;
    }
    names.resize(count);
    for (uint32_t g = 0; g < count; ++g) {
      uint32_t index = post.U16(34 + 2 * static_cast<uint64_t>(g));
      if (index < 258) {
        names[g] = kMacGlyphNames[index];
      } else if (index - 258 < custom.size()) {
        // Index 258 is the first custom string and 260 the third. An index past the list leaves
        // the name empty.
        names[g] = custom[index - 258];
      }
    }
  } else {
    return;
  }
  out.index.reserve(names.size());
  // emplace keeps an existing entry, so a name used twice finds the lower glyph id.
  for (size_t g = 0; g < names.size(); ++g) out.index.emplace(names[g], static_cast<int>(g));
}

std::string_view Font::GlyphName(int glyph) const {
  const std::vector<std::string_view>& names = PostNames().names;
  if (glyph < 0 || static_cast<size_t>(glyph) >= names.size()) return {};
  return names[static_cast<size_t>(glyph)];
}

std::optional<int> Font::NameToGlyph(std::string_view name) const {
  const Names& n = PostNames();
  auto it = n.index.find(name);
  if (it == n.index.end()) return std::nullopt;
  return it->second;
}

int Font::Advance(int glyph) const {
  if (num_h_metrics_ == 0 || glyph < 0) return 0;
  // Glyphs after the last full metric share its advance: with 3 metrics, glyph 10 reads entry 2 at
  // byte 8.
  int g = glyph < num_h_metrics_ ? glyph : num_h_metrics_ - 1;
  return static_cast<int>(hmtx_.U16(4 * static_cast<uint64_t>(g)));
}

int Font::LeftBearing(int glyph) const {
  if (num_h_metrics_ == 0 || glyph < 0) return 0;
  uint64_t g = static_cast<uint64_t>(glyph), n = static_cast<uint64_t>(num_h_metrics_);
  if (g < n) return hmtx_.Has(4 * g, 4) ? hmtx_.I16(4 * g + 2) : 0;
  // After the 4-byte metrics come bare 2-byte bearings: with 3 metrics, glyph 5 reads at 12 + 2 *
  // 2 = 16.
  return hmtx_.I16(4 * n + 2 * (g - n));
}

std::string Font::String() const {
  return fmt::format("truetype{{upm={} glyphs={} cmaps={}}}", units_per_em, num_glyphs,
                     cmaps.size());
}

}  // namespace tavry::pdfrender::font::truetype
