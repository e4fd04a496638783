/*
 * Stands in for CID fonts that aren't embedded, using an installed face or a bundled one.
 * LoadCIDSubstitute picks the face from the font's name, descriptor and character collection, then
 * shares one CIDSubst between the font and its CIDSubstProgram, which supplies outlines, advances
 * and boxes by glyph index. CidSubstGlyph leads a character code through Unicode to such an index
 * and tells whether the face had a vertical form. CidSubstBBox needs that answer, because the
 * Japan1 transforms turn only glyphs that the face didn't turn itself.
 */
#include "pdfrender/font/cid_subst.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pdfrender/font/loaders.h"
#include "pdfrender/font/predefined.h"
#include "pdfrender/font/subst/face.h"

namespace tavry::pdfrender::font {

namespace {

constexpr int kSynthUnits = 4096;

struct TransformGroup {
  std::array<uint8_t, 6> bytes;
  std::vector<std::pair<int, int>> cids;  // inclusive ranges
};

// Built once, on first use, and never freed, so it stays valid during program exit. The groups
// share six bytes among CID ranges and aren't in CID order; they are spread out to one entry per
// CID and sorted, as the binary search in Japan1Transform needs.
const std::vector<std::pair<int, std::array<uint8_t, 6>>>& Japan1Table() {
  static const auto* table = [] {
    const TransformGroup groups[] = {
        {{129, 0, 0, 127, 55, 0}, {{97, 97}}},
        {{127, 0, 0, 127, 76, 89}, {{7887, 7887}}},
        {{127, 0, 0, 127, 79, 94}, {{7888, 7888}}},
        {{0, 129, 127, 0, 17, 127},
         {{7889, 7898}, {7900, 7900}, {7902, 7904}, {7906, 7914}, {7916, 7917}}},
        {{0, 129, 127, 0, 17, 104}, {{7899, 7899}, {7901, 7901}}},
        {{0, 129, 127, 0, 17, 114}, {{7905, 7905}, {7915, 7915}}},
        {{127, 0, 0, 127, 18, 25}, {{7918, 7939}}},
        {{0, 129, 127, 0, 19, 102},
         {{8720, 8720}, {8723, 8727}, {8736, 8745}, {8748, 8778}, {8812, 8812}}},
        {{0, 129, 127, 0, 13, 127}, {{8721, 8721}}},
        {{0, 129, 127, 0, 19, 108},
         {{8722, 8722}, {8732, 8735}, {8780, 8780}, {8783, 8783}, {8785, 8810}}},
        {{0, 129, 127, 0, 19, 114},
         {{8728, 8729},
          {8746, 8747},
          {8779, 8779},
          {8781, 8781},
          {8811, 8811},
          {8813, 8813},
          {8816, 8816},
          {8818, 8818}}},
        {{0, 129, 127, 0, 38, 108}, {{8730, 8730}}},
        {{0, 129, 127, 0, 13, 108}, {{8731, 8731}}},
        {{0, 129, 127, 0, 13, 114}, {{8782, 8782}, {8784, 8784}}},
        {{0, 129, 127, 0, 76, 102}, {{8814, 8814}}},
        {{0, 129, 127, 0, 13, 121}, {{8815, 8815}}},
        {{0, 129, 127, 0, 19, 127}, {{8817, 8817}}},
        {{0, 129, 127, 0, 218, 108}, {{8819, 8819}}},
    };
    auto* out = new std::vector<std::pair<int, std::array<uint8_t, 6>>>();
    for (const TransformGroup& g : groups) {
      for (auto [lo, hi] : g.cids) {
        for (int cid = lo; cid <= hi; ++cid) out->emplace_back(cid, g.bytes);
      }
    }
    std::sort(out->begin(), out->end());
    return out;
  }();
  return *table;
}

}  // namespace

std::optional<std::array<uint8_t, 6>> Japan1Transform(int64_t cid) {
  const auto& table = Japan1Table();
  auto it = std::lower_bound(table.begin(), table.end(), cid,
                             [](const auto& e, int64_t c) { return e.first < c; });
  if (it == table.end() || it->first != cid) return std::nullopt;
  return it->second;
}

// A signed fraction in one byte: 127 gives 1, 0 gives 0, and 129 gives -126/127, about -0.992.
float Japan1Value(uint8_t v) { return static_cast<float>(v > 127 ? v - 255 : v) / 127.0f; }

geom::Path CIDSubstProgram::Outline(int64_t gid) const {
  if (gid < 0 || gid >= cs_->face->num_glyphs) return {};
  const int g = static_cast<int>(gid);
  if (cs_->cff) {
    // The CFF table has its own glyph count, which may be lower than the face's.
    if (g >= cs_->cff->NumGlyphs()) return {};
    // The glyph's matrix is applied first, so that a CID-keyed CFF face whose Font DICTs differ in
    // scale still gives outlines of one size.
    return subst::SynthCubic(cs_->cff->Outline(g).path.Transform(cs_->cff->GlyphMatrix(g)), synth_);
  }
  return subst::SynthTrueType(*cs_->face, g, synth_);
}

// The units per em that Advance and ControlBox report in, and whether the outlines are TrueType
// ones. A synthesized style uses the finer grid of kSynthUnits in place of the face's own units.
std::pair<int, bool> CIDSubstProgram::Units() const {
  if (cs_->cff) return {synth_.None() ? ScaleUnits(cs_->cff->font_matrix) : kSynthUnits, false};
  return {synth_.None() ? cs_->face->units_per_em : kSynthUnits, true};
}

double CIDSubstProgram::Advance(int64_t gid) const {
  if (gid < 0 || gid >= cs_->face->num_glyphs) return 0;
  const double advance = cs_->face->Advance(static_cast<int>(gid));
  // Rescales from the face's units to those of Units(): an advance of 500 in a face of 1000 units
  // becomes 2048 when the style is synthesized.
  return advance * Units().first / cs_->face->units_per_em;
}

std::optional<geom::Rect> CIDSubstProgram::ControlBox(int64_t gid) const {
  geom::Path p = Outline(gid);
  if (p.pts.empty()) return std::nullopt;
  const double u = Units().first;
  geom::Rect b = p.Bounds();
  // Outline works in fractions of an em, so an edge at 0.5 becomes 500 with 1000 units.
  return geom::Rect{b.x0 * u, b.y0 * u, b.x1 * u, b.y1 * u};
}

namespace {

// The horizontal character of a vertical presentation form (Unicode's <vertical>
// decompositions), or 0. Faces such as IPA's have the brackets and stops but not these forms,
// which the Japan1 tables give the vertical CIDs; drawn horizontally, the face's vertical
// substitution or the Japan1 transform still turns them.
uint32_t HorizontalOf(uint32_t u) {
  static constexpr uint16_t kFE10[10] = {0x002C, 0x3001, 0x3002, 0x003A, 0x003B,
                                         0x0021, 0x003F, 0x3016, 0x3017, 0x2026};
  static constexpr uint16_t kFE30[25] = {0x2025, 0x2014, 0x2013, 0x005F, 0x005F, 0x0028, 0x0029,
                                         0x007B, 0x007D, 0x3014, 0x3015, 0x3010, 0x3011, 0x300A,
                                         0x300B, 0x3008, 0x3009, 0x300C, 0x300D, 0x300E, 0x300F,
                                         0,      0,      0x005B, 0x005D};
  if (u >= 0xFE10 && u <= 0xFE19) return kFE10[u - 0xFE10];
  // U+FE35 is entry 5 and gives 0x0028. The two zero entries, U+FE45 and U+FE46, have no
  // horizontal character here and read as not found.
  if (u >= 0xFE30 && u <= 0xFE48) return kFE30[u - 0xFE30];
  return 0;
}

int CharsetOf(std::string_view ordering) {
  if (ordering == "GB1") return subst::kGB2312Charset;
  if (ordering == "CNS1") return subst::kBig5Charset;
  if (ordering == "Japan1") return subst::kShiftJISCharset;
  if (ordering == "Korea1") return subst::kHangulCharset;
  // 0 stands for no known collection, and keeps LoadCIDSubstitute from asking for the installed
  // fonts.
  return 0;
}

std::string TextOf(const obj::Object& o) {
  if (o.kind() == obj::Kind::kName || o.kind() == obj::Kind::kString) {
    return std::string(o.Name().first);
  }
  return "";
}

// Parses the installed face the mapper chose; false when it cannot be read or parsed.
bool OpenInstalled(const sysfont::Fonts& fonts, const sysfont::Face& face, CIDSubst& cs) {
  auto data = fonts.Data(face);
  if (!data.ok()) return false;
  // The parsed CFF font holds views rather than copies, so the bytes are stored in `cs` before the
  // span over them is made.
  cs.bytes = data->first;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(cs.bytes->data()),
                                 cs.bytes->size());
  int64_t offset = data->second;
  if (offset == 0 && bytes.size() >= 16 && std::string_view(*cs.bytes).substr(0, 4) == "ttcf") {
    // For a collection with no face chosen, the first face's offset is taken from byte 12.
    offset = truetype::Bytes(bytes).U32(12);
  }
  base::Result<truetype::Font> parsed = truetype::ParseAt(bytes, offset);
  if (!parsed.ok()) return false;
  cs.owned_face.emplace(std::move(parsed).value());
  // Points into `cs` itself, so a copied or moved CIDSubst would carry a pointer to the old
  // object; it is filled in place and then shared by pointer.
  cs.face = &*cs.owned_face;
  // The CFF table is looked at only when the face has no glyf outlines.
  if (!cs.face->HasGlyf()) {
    if (std::optional<truetype::Bytes> table = cs.face->Table("CFF ")) {
      base::Result<cff::Font> c =
          cff::Parse(std::span<const uint8_t>(table->data(), table->size()));
      if (c.ok()) cs.cff.emplace(std::move(c).value());
    }
  }
  return true;
}

}  // namespace

void LoadCIDSubstitute(Font& font, const xref::File& file, const obj::Dict& descendant,
                       const obj::Dict* descriptor, const SysFonts& sys) {
  // The CMap's ordering goes first; the descendant font's CIDSystemInfo is asked only when that is
  // empty.
  std::string ordering = font.cmap ? font.cmap->ordering() : "";
  if (ordering.empty()) {
    const obj::Dict* info = file.Resolve(descendant.Get("CIDSystemInfo")).Dict().first;
    if (info != nullptr) ordering = TextOf(file.Resolve(info->Get("Ordering")));
  }
  const std::string base = TextOf(file.Resolve(descendant.Get("BaseFont")));
  int64_t flags = 32, angle = 0, stem = 0;
  if (descriptor != nullptr) {
    if (obj::Has(descriptor, "Flags")) flags = IntOf(file, descriptor->Get("Flags"));
    // A negative angle marks the font as italic even when its Flags don't.
    if (int64_t a = IntOf(file, descriptor->Get("ItalicAngle")); a < 0) {
      flags |= subst::kItalicFlag;
      angle = a;
    }
    stem = IntOf(file, descriptor->Get("StemV"));
    if (obj::Has(descriptor, "ItalicAngle") && obj::Has(descriptor, "Ascent") &&
        obj::Has(descriptor, "CapHeight") && obj::Has(descriptor, "Descent") &&
        obj::Has(descriptor, "StemV")) {
      flags |= subst::kCompleteMetrics;
    }
  }
  const bool true_type = file.Resolve(descendant.Get("Subtype")).Name().first == "CIDFontType2";
  const int charset = CharsetOf(ordering);
  const sysfont::Fonts* fonts = charset != 0 && sys ? sys() : nullptr;
  auto clamp = [](int64_t v) {
    // Values come from the document and may be huge, so they are held within 2^24 either way
    // before narrowing to int.
    return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 24), int64_t{1} << 24));
  };
  auto cs = std::make_shared<CIDSubst>();
  cs->res = subst::FindCJK(base, true_type, static_cast<int>(flags & 0xFFFFF), clamp(stem * 5),
                           clamp(angle), charset, fonts);
  cs->japan1 = ordering == "Japan1";
  cs->ordering = ordering;
  if (cs->res.sys != nullptr) {
    if (fonts == nullptr || !OpenInstalled(*fonts, *cs->res.sys, *cs)) {
      // On this and the later failure only the error is set: cid_sub and prog stay as they were.
      font.err = ErrNotEmbedded;
      return;
    }
    font.warnings.push_back(
        fmt::format("font {} not embedded: drawn with installed {}", base, cs->res.sys->name));
  } else if (cs->res.standard < 0 && cs->res.face < 12) {
    cs->face = subst::TrueTypeFace(cs->res.face);
    font.warnings.push_back(
        fmt::format("font {} not embedded: drawn with {}", base, cs->res.family));
  } else {
    font.err = ErrNotEmbedded;
    return;
  }
  // The first cmap found wins. Windows full Unicode leads, since it reaches past the 65,536
  // characters of (3, 1), and the Unicode platform's tables follow. With none of them, `uni` stays
  // null and CidSubstGlyph skips the lookup.
  for (auto [platform, encoding] : {std::pair{3, 10}, {3, 1}, {0, 4}, {0, 3}, {0, 1}, {0, 0}}) {
    if ((cs->uni = cs->face->Find(platform, encoding)) != nullptr) break;
  }
  // Vertical writing needs the face's glyph substitutions; the spacing heuristic is set up for
  // horizontal writing only.
  if (font.vertical) {
    if (std::optional<truetype::Bytes> table = cs->face->Table("GSUB")) {
      cs->gsub = ParseGSUB(std::span<const uint8_t>(table->data(), table->size()));
    }
  } else {
    cs->spacing = SpacingHeuristic(base, cs->res);
  }
  const subst::Synth synth = subst::CIDSynth(cs->res);
  font.cid_sub = cs;
  // The program holds the same CIDSubst, so the face lives as long as either the font or the
  // program.
  font.prog = std::make_shared<const CIDSubstProgram>(cs, synth);
}

// Tries three sources for the character, each only when the one before gave 0: the CID, the
// predefined CMap's Unicode, then the ToUnicode map. Returns the glyph and whether it is the
// face's vertical form; a glyph of -1 means nothing to draw.
std::pair<int64_t, bool> Font::CidSubstGlyph(uint32_t code) const {
  const int64_t cid = cmap->CID(code);
  uint32_t u =
      cid > 0 && cid <= UINT32_MAX ? CidUnicode(static_cast<uint32_t>(cid), cid_sub->ordering) : 0;
  if (u == 0) {
    std::u32string p = PredefinedUnicode(code);
    if (!p.empty()) u = p[0];
  }
  if (u == 0 && ti.to_uni) {
    if (const ToUnicode::Units* t = ti.to_uni->Lookup(code); t != nullptr && !t->empty()) {
      u = static_cast<uint32_t>((*t)[0]);
      if (u >= 0xD800 && u < 0xDC00 && t->size() > 1) {
        // Joins a surrogate pair: D840 DC0B gives 0x10000 + (0x40 << 10) + 0x0B = U+2000B.
        u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>((*t)[1]) - 0xDC00);
      }
    }
  }
  // With no character known, the code itself serves as the glyph index, except code 0, which has
  // no glyph.
  if (u == 0) return {code != 0 ? int64_t{code} : -1, false};
  if (cid_sub->japan1) {
    if (u == 0x5C)
      u = 0x2F;
    else if (u == 0xA5)
      u = 0x5C;
  }
  if (cid_sub->uni == nullptr) return {u, false};
  int64_t g = u <= 0x7FFFFFFF ? cid_sub->uni->Lookup(static_cast<int32_t>(u)) : 0;
  // The horizontal character is tried only when the face lacks the vertical one, so a face's own
  // presentation form is kept.
  if (uint32_t h = HorizontalOf(u); g == 0 && h != 0)
    g = cid_sub->uni->Lookup(static_cast<int32_t>(h));
  bool vertical_form = false;
  // The substitution table works on 16-bit glyph numbers, hence the range test before the cast.
  // U+2502, itself a vertical line, keeps its normal glyph.
  if (vertical && cid_sub->gsub && g > 0 && g <= 0xFFFF && u != 0x2502) {
    if (uint16_t v = cid_sub->gsub->Vertical(static_cast<uint16_t>(g)); v != 0) {
      g = v;
      vertical_form = true;
    }
  }
  // Glyph 0 is the missing-glyph box, so it is reported as no glyph instead of being drawn.
  if (g == 0) return {-1, false};
  return {g, vertical_form};
}

Box Font::CidSubstBBox(uint32_t code) const {
  auto [g, vertical_form] = CidSubstGlyph(code);
  Box box = g >= 0 ? ComputeBBox(g) : Box{};
  // The face's vertical form is already turned and placed; the transform on top would turn it a
  // second time.
  if (!cid_sub->japan1 || vertical_form) return box;
  std::optional<std::array<uint8_t, 6>> t = Japan1Transform(cmap->CID(code));
  if (!t) return box;
  // The last two values are shifts in fractions of an em, brought to the box's thousandths: 17
  // becomes about 133.9.
  const float a = Japan1Value((*t)[0]), b = Japan1Value((*t)[1]), c = Japan1Value((*t)[2]),
              d = Japan1Value((*t)[3]), e = Japan1Value((*t)[4]) * 1000,
              f = Japan1Value((*t)[5]) * 1000;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  // A quarter turn swaps width and height and may flip an axis, so all four corners are mapped and
  // the extremes kept.
  for (auto [x, y] : {std::pair<double, double>{double(box.left), double(box.bottom)},
                      {double(box.right), double(box.bottom)},
                      {double(box.left), double(box.top)},
                      {double(box.right), double(box.top)}}) {
    const double nx = a * x + c * y + e, ny = b * x + d * y + f;
    x0 = std::min(x0, nx);
    y0 = std::min(y0, ny);
    x1 = std::max(x1, nx);
    y1 = std::max(y1, ny);
  }
  // Rounds outward so that the box still covers the glyph. With the bytes 0 129 127 0 17 127, a
  // box of left 100, bottom 0, right 300 and top 800 becomes left 133, bottom 702, right 934 and
  // top 901.
  return Box{static_cast<int64_t>(std::floor(x0)), static_cast<int64_t>(std::ceil(y1)),
             static_cast<int64_t>(std::ceil(x1)), static_cast<int64_t>(std::floor(y0))};
}

}  // namespace tavry::pdfrender::font
