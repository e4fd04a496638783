/*
 * Loads a CFF font, bare or inside an OpenType file or collection, and answers questions about its
 * glyphs. Parse finds the CFF table and ParseCff walks its INDEXes and DICTs, keeping views into
 * the data and the offsets of the charset, encoding and FDSelect. Those three are decoded only
 * when first needed: Names builds the charset, name and encoding tables together, and PrivateOf
 * builds the Font DICT selector, each under a once flag. The lookups by SID, CID and name rest on
 * Names, while GlyphMatrix rests on PrivateOf.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/encoding/encoding.h"

namespace tavry::pdfrender::font::cff {
namespace {

const base::Error kNotCff = base::Error::New("cff: not a CFF font");
constexpr int kISOAdobeLastSID = 228;

// The table of that tag in the face whose offset table starts at `offset`.
base::Result<Bytes> OtfTableAt(const Bytes& in, uint64_t offset, const char* tag) {
  if (!in.Has(offset, 12)) return kNotCff;
  uint32_t n = in.U16(offset + 4);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t rec = offset + 12 + 16 * static_cast<uint64_t>(i);
    if (!in.Has(rec, 16)) break;
    if (std::memcmp(in.data() + rec, tag, 4) != 0) continue;
    // Table offsets count from the start of the whole file, not from the face, so this also holds
    // for a face inside a collection.
    uint32_t at = in.U32(rec + 8);
    if (at > in.size()) return kNotCff;
    return in.Sub(at, in.U32(rec + 12));
  }
  return kNotCff;
}

std::vector<uint8_t> ReadFDSelect(const Bytes& d, uint64_t offset, size_t n) {
  // Glyphs that the data doesn't reach, or that an unknown format leaves out, stay with Font DICT
  // 0.
  std::vector<uint8_t> out(n, 0);
  if (offset >= d.size()) return out;
  uint32_t format = d.U8(offset);
  if (format == 0) {
    for (size_t i = 0; i < n && d.Has(offset + 1 + i, 1); ++i) out[i] = d.U8(offset + 1 + i);
  } else if (format == 3 && d.Has(offset, 3)) {
    uint32_t ranges = d.U16(offset + 1);
    for (uint32_t r = 0; r < ranges; ++r) {
      uint64_t rec = offset + 3 + 3 * static_cast<uint64_t>(r);
      // A range is three bytes, but its end is the first glyph of the next record, or the closing
      // sentinel, so five must be there. With the records 0:0 and 10:1 and the sentinel 20, glyphs
      // 0 to 9 get 0 and 10 to 19 get 1.
      if (!d.Has(rec, 5)) break;
      uint32_t first = d.U16(rec), next = d.U16(rec + 3);
      for (uint32_t g = first; g < next && g < n; ++g) out[g] = static_cast<uint8_t>(d.U8(rec + 2));
    }
  }
  return out;
}

std::vector<int> ReadCharset(const Bytes& d, int64_t offset, size_t n) {
  std::vector<int> out(n, 0);
  if (offset == 0) {
    for (size_t i = 0; i < n && i <= kISOAdobeLastSID; ++i) out[i] = static_cast<int>(i);
    return out;
  }
  if (offset < 0 || offset == 1 || offset == 2 || static_cast<uint64_t>(offset) >= d.size()) {
    return out;
  }
  uint64_t pos = static_cast<uint64_t>(offset);
  uint32_t format = d.U8(pos++);
  // The charset data leaves out glyph 0, which keeps the value 0, so the first entry belongs to
  // glyph 1.
  size_t g = 1;
  if (format == 0) {
    for (; g < n && d.Has(pos, 2); ++g, pos += 2) out[g] = static_cast<int>(d.U16(pos));
  } else if (format == 1 || format == 2) {
    uint64_t rec = format == 1 ? 3 : 4;
    for (; g < n && d.Has(pos, rec); pos += rec) {
      uint32_t first = d.U16(pos), left = format == 1 ? d.U8(pos + 2) : d.U16(pos + 2);
      // `left` counts the glyphs after the first: first 34 with left 2 gives 34, 35, 36 to three
      // glyphs.
      for (uint32_t k = 0; k <= left && g < n; ++k, ++g) out[g] = static_cast<int>(first + k);
    }
  }
  return out;
}

}  // namespace

base::Result<Font> ParseCff(const Bytes& data) {
  if (data.size() < 4 || data.U8(0) != 1) return kNotCff;
  Font f;
  // Set before anything else is read, because ReadPrivate below takes its bytes from data_.
  f.data_ = data;
  // The header's third byte is its size, and so the place of the first INDEX. The name, Top DICT,
  // string and global subroutine INDEXes follow without gaps, each starting at the end of the one
  // before, so an error in one has to stop the chain.
  Index names = ReadIndex(data, data.U8(2));
  if (names.error) return *names.error;
  Index tops = ReadIndex(data, static_cast<int64_t>(names.end));
  if (tops.error || tops.items.empty()) return kNotCff;
  Index strings = ReadIndex(data, static_cast<int64_t>(tops.end));
  if (strings.error) return *strings.error;
  f.strings_ = std::move(strings.items);
  Index gsubrs = ReadIndex(data, static_cast<int64_t>(strings.end));
  if (gsubrs.error) return *gsubrs.error;
  f.gsubrs_ = std::move(gsubrs.items);

  Dict top = Dict::Parse(tops.items[0]);
  if (std::optional<geom::Matrix> m = top.Matrix()) f.font_matrix = *m;
  // An absent type is accepted; one that is given has to be 2.
  if (std::optional<int64_t> type = top.Int(1206); type && *type != 2) {
    return base::Error::New(fmt::format("cff: charstring type {}", *type));
  }
  std::optional<int64_t> cs = top.Int(17);
  if (!cs) return base::Error::New("cff: no CharStrings");
  Index chars = ReadIndex(data, *cs);
  // Here a partly readable INDEX isn't enough: one bad charstring offset rejects the font.
  if (chars.error || chars.items.empty()) return base::Error::New("cff: bad CharStrings");
  f.char_strings_ = std::move(chars.items);
  // The ROS operator (12 30) marks a CID-keyed font. Its Private DICTs hang off the Font DICTs of
  // FDArray, while other fonts have a single one named by the Top DICT.
  f.cid = top.Has(1230);
  if (f.cid) {
    std::optional<int64_t> fd_array = top.Int(1236);
    if (!fd_array) return base::Error::New("cff: CID font without FDArray");
    Index fds = ReadIndex(data, *fd_array);
    if (fds.error) return *fds.error;
    for (size_t i = 0; i < fds.items.size(); ++i) {
      Dict fd = Dict::Parse(fds.items[i]);
      PrivateDict p = f.ReadPrivate(fd);
      p.font_matrix = fd.Matrix();
      f.private_.push_back(std::move(p));
    }
    if (std::optional<int64_t> sel = top.Int(1237); sel && *sel >= 0) f.fd_select_offset_ = sel;
  } else {
    f.private_.push_back(f.ReadPrivate(top));
  }
  // PrivateOf returns private_[0] without a check, so an empty FDArray still needs one default
  // entry.
  if (f.private_.empty()) f.private_.emplace_back();
  // A missing operator means offset 0, which ReadCharset and ReadEncoding take as the predefined
  // ISOAdobe charset and the standard encoding.
  f.charset_offset_ = top.Int(15).value_or(0);
  f.encoding_offset_ = top.Int(16).value_or(0);
  return f;
}

base::Result<Font> Parse(std::span<const uint8_t> bytes) {
  Bytes in(bytes);
  // For a collection the face is the first one, whose offset is the 32-bit number at byte 12;
  // hence the 16 bytes asked for.
  if (in.size() >= 16 && std::memcmp(in.data(), "ttcf", 4) == 0) {
    uint64_t face = in.U32(12);
    if (!in.Has(face, 12)) return kNotCff;
    base::Result<Bytes> table = OtfTableAt(in, face, "CFF ");
    if (!table.ok()) return table.error();
    return ParseCff(*table);
  }
  if (in.size() >= 4 && std::memcmp(in.data(), "OTTO", 4) == 0) {
    base::Result<Bytes> table = OtfTableAt(in, 0, "CFF ");
    if (!table.ok()) return table.error();
    return ParseCff(*table);
  }
  return ParseCff(in);
}

PrivateDict Font::ReadPrivate(const Dict& d) const {
  PrivateDict p;
  const std::vector<double>* ops = d.Operands(18);
  if (ops == nullptr || ops->size() < 2) return p;
  // Casting a double outside the int64_t range is undefined, and a real operand can be an
  // infinity. The bound of 9.2e18 lies just below 2^63.
  auto whole = [](double v) -> std::optional<int64_t> {
    if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(v);
  };
  std::optional<int64_t> size = whole((*ops)[0]), offset = whole((*ops)[1]);
  // A range outside the data gives the default PrivateDict rather than an error, so the font still
  // loads.
  if (!size || !offset || *size < 0 || *offset < 0 ||
      !data_.Has(static_cast<uint64_t>(*offset), static_cast<uint64_t>(*size))) {
    return p;
  }
  Dict priv = Dict::Parse(data_.Sub(static_cast<uint64_t>(*offset), static_cast<uint64_t>(*size)));
  if (const std::vector<double>* w = priv.Operands(20); w != nullptr && !w->empty()) {
    p.default_width = w->back();
  }
  if (const std::vector<double>* w = priv.Operands(21); w != nullptr && !w->empty()) {
    p.nominal_width = w->back();
  }
  if (std::optional<int64_t> subrs = priv.Int(19)) {
    // The subroutine offset counts from the start of the Private DICT, not of the CFF data. The
    // INDEX's error is passed over and the items before it are kept, so a bad offset leaves a
    // shorter or empty list.
    p.subrs = ReadIndex(data_, *offset + *subrs).items;
  }
  return p;
}

void Font::ReadEncoding(NameTables& t) const {
  std::array<int, 256>& encoding = t.encoding;
  const int64_t offset = encoding_offset_;
  if (offset == 0) {
    for (size_t code = 0; code < 256; ++code) {
      std::string_view name = encoding::kStandardEncoding[code];
      if (name.empty()) continue;
      // The standard encoding maps codes to names, so it depends on by_name, which BuildNames
      // fills before it calls here.
      if (auto it = t.by_name.find(name); it != t.by_name.end()) encoding[code] = it->second;
    }
    t.has_encoding = true;
    return;
  }
  if (offset < 0 || offset == 1 || static_cast<uint64_t>(offset) >= data_.size()) return;
  uint64_t pos = static_cast<uint64_t>(offset);
  uint32_t format_byte = data_.U8(pos++);
  uint32_t format = format_byte & 0x7F;
  if (format == 0 || format == 1) {
    if (!data_.Has(pos, 1)) return;
    uint32_t count = data_.U8(pos++);
    if (format == 0) {
      for (uint32_t j = 1; j <= count && data_.Has(pos, 1); ++j) {
        // The codes are listed in glyph order from glyph 1: the j-th code byte encodes glyph j.
        encoding[data_.U8(pos++)] = static_cast<int>(j);
      }
    } else {
      int glyph = 1;
      for (uint32_t r = 0; r < count && data_.Has(pos, 2); ++r, pos += 2) {
        uint32_t first = data_.U8(pos), left = data_.U8(pos + 1);
        // Ranges take consecutive glyphs across the whole list: 65 with left 2, then 97 with left
        // 0, gives codes 65 to 67 the glyphs 1 to 3 and code 97 glyph 4.
        for (uint32_t code = first; code <= first + left && code <= 255; ++code) {
          encoding[code] = glyph++;
        }
      }
    }
  }
  // The high bit of the format byte announces a supplement of code and SID pairs behind the main
  // list. It is read last, so its codes replace those set above; a SID that no glyph has is
  // skipped.
  if ((format_byte & 0x80) && data_.Has(pos, 1)) {
    uint32_t count = data_.U8(pos++);
    for (uint32_t k = 0; k < count && data_.Has(pos, 3); ++k, pos += 3) {
      auto sid = static_cast<size_t>(data_.U16(pos + 1));
      if (sid < t.by_sid.size() && t.by_sid[sid] >= 0) encoding[data_.U8(pos)] = t.by_sid[sid];
    }
  }
  t.has_encoding = true;
}

const Font::NameTables& Font::Names() const {
  // Concurrent first callers wait here until the tables are complete; afterwards they are only
  // read.
  std::call_once(names_->once, [&] { BuildNames(*names_); });
  return *names_;
}

void Font::BuildNames(NameTables& t) const {
  t.charset = ReadCharset(data_, charset_offset_, char_strings_.size());
  // A charset range may run past 65,535 (first + nLeft), so the table is sized by its values.
  int top = 0;
  for (int v : t.charset) top = std::max(top, v);
  t.by_sid.assign(static_cast<size_t>(top) + 1, -1);
  if (!cid) t.by_name.reserve(t.charset.size());
  for (size_t i = 0; i < t.charset.size(); ++i) {
    int v = t.charset[i];
    // ReadCharset leaves 0 for glyphs it has no entry for, so 0 counts as a real value for glyph 0
    // alone.
    if (i != 0 && v == 0) continue;
    int32_t& slot = t.by_sid[static_cast<size_t>(v)];
    // When several glyphs share a SID the lowest one wins; emplace below keeps the first glyph of
    // a name likewise.
    if (slot < 0) slot = static_cast<int>(i);
    if (!cid) {
      if (std::string_view name = SIDName(v); !name.empty()) {
        t.by_name.emplace(name, static_cast<int>(i));
      }
    }
  }
  // Has to come last, since the encoding is looked up through by_name and by_sid. A CID-keyed font
  // gets neither names nor an encoding.
  if (!cid) ReadEncoding(t);
}

std::string_view Font::SIDName(int sid) const {
  if (sid >= 0 && sid < encoding::kNumStandardStrings) {
    return encoding::kStandardStrings[static_cast<size_t>(sid)];
  }
  // SIDs after the standard strings number the font's own: kNumStandardStrings itself is
  // strings_[0]. The view returned points into the font's data.
  size_t own = static_cast<size_t>(sid) - encoding::kNumStandardStrings;
  if (sid < 0 || own >= strings_.size()) return {};
  const Bytes s = strings_[own];
  return {reinterpret_cast<const char*>(s.data()), static_cast<size_t>(s.size())};
}

std::optional<int> Font::GlyphBySID(int sid) const {
  const std::vector<int32_t>& by_sid = Names().by_sid;
  if (sid < 0 || static_cast<size_t>(sid) >= by_sid.size() ||
      by_sid[static_cast<size_t>(sid)] < 0) {
    return std::nullopt;
  }
  return by_sid[static_cast<size_t>(sid)];
}

std::string_view Font::GlyphName(int glyph) const {
  if (cid || glyph < 0 || glyph >= NumGlyphs()) return {};
  return SIDName(Names().charset[static_cast<size_t>(glyph)]);
}

std::optional<int> Font::GlyphByName(std::string_view name) const {
  if (cid) return std::nullopt;
  const std::unordered_map<std::string_view, int>& by_name = Names().by_name;
  auto it = by_name.find(name);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

std::optional<int> Font::GlyphByCID(int cid_value) const {
  if (!cid) return std::nullopt;
  if (cid_value == 0) return 0;
  // In a CID-keyed font the charset holds CIDs instead of SIDs, so the same table answers both.
  return GlyphBySID(cid_value);
}

const PrivateDict& Font::PrivateOf(int glyph) const {
  if (private_.size() == 1 || !fd_select_offset_) return private_[0];
  std::call_once(selector_->once, [&] {
    selector_->fd =
        ReadFDSelect(data_, static_cast<uint64_t>(*fd_select_offset_), char_strings_.size());
  });
  const std::vector<uint8_t>& fd_select = selector_->fd;
  size_t fd = 0;
  if (glyph >= 0 && static_cast<size_t>(glyph) < fd_select.size()) {
    fd = fd_select[static_cast<size_t>(glyph)];
  }
  // A selector byte that names no Font DICT falls back to the first one.
  return fd < private_.size() ? private_[fd] : private_[0];
}

geom::Matrix Font::GlyphMatrix(int glyph) const {
  if (!cid) return font_matrix;
  const PrivateDict& p = PrivateOf(glyph);
  if (!p.font_matrix) return font_matrix;
  // The two matrices multiply, scaled back by the smaller of their units per em when both have
  // more than one: a top matrix of [1 0 0 1 0 0] over Font DICTs of 1/1000, 1/1000 over
  // [1 0 0 1 0 0] and 1/1000 over 1/1000 all give glyphs one em high.
  const double top_scale = std::hypot(font_matrix.c, font_matrix.d);
  const double fd_scale = std::hypot(p.font_matrix->c, p.font_matrix->d);
  // Catches zero, NaN and overflowing scales before they are inverted; the Font DICT's matrix then
  // stands alone.
  if (!(top_scale > 0 && fd_scale > 0) || !std::isfinite(top_scale * fd_scale)) {
    return *p.font_matrix;
  }
  const double top_units = 1 / top_scale, fd_units = 1 / fd_scale;
  // With 0.001 in both, the product is 0.000001 and s is 1000, which brings back 0.001. With 1 in
  // either, s is 1 and the product is already right.
  const double s = top_units > 1 && fd_units > 1 ? std::min(top_units, fd_units) : 1;
  return geom::Mul(geom::Mul(*p.font_matrix, font_matrix), geom::Scale(s, s));
}

}  // namespace tavry::pdfrender::font::cff
