/*
 * Loads a font with one-byte codes by filling the Font's 256-entry tables of widths, glyph names
 * and glyph ids. LoadSimple drives the work: it reads the widths, loads the embedded program,
 * settles a name for the codes and then turns names or codes into glyph ids. The names must be
 * complete before the ids are derived, because both MapTrueType and GlyphByName work from them.
 * Without a usable embedded program the font is handed to Substitute instead.
 */
#include "base/utf8.h"
#include "pdfrender/font/agl/agl.h"
#include "pdfrender/font/encoding/encoding.h"
#include "pdfrender/font/loaders.h"

namespace tavry::pdfrender::font {

namespace {

using Names = std::array<std::string, 256>;

// Null for any other name, which EncodingNames treats as if no base encoding were given.
const encoding::Encoding* BaseEncoding(std::string_view name) {
  if (name == "WinAnsiEncoding") return &encoding::kWinAnsiEncoding;
  if (name == "MacRomanEncoding") return &encoding::kMacRomanEncoding;
  if (name == "StandardEncoding") return &encoding::kStandardEncoding;
  return nullptr;
}

// The program's own encoding; false when it has none.
bool BuiltinEncoding(const Program* prog, Names& out) {
  // A null program fails both casts and so has no encoding.
  if (const auto* c = dynamic_cast<const CffProgram*>(prog)) {
    const cff::Font& f = c->font();
    if (f.cid || !f.HasEncoding()) return false;
    for (int code = 0; code < 256; ++code) {
      int g = f.Encoding()[code];
      // Glyph 0 is .notdef; its codes get an empty name, which later lookups treat as no name at
      // all.
      out[code] = g != 0 ? std::string(f.GlyphName(g)) : std::string();
    }
    return true;
  }
  if (const auto* t = dynamic_cast<const Type1Program*>(prog)) {
    out = t->font().encoding;
    return true;
  }
  return false;
}

// A number sets the code and each name after it takes the next one: [65 /A /B 200 /C] names 65 A,
// 66 B and 200 C. Items of other types are passed over without moving the code.
void ApplyDifferences(const xref::File& file, std::span<const obj::Object> diffs, Names& names) {
  int64_t code = 0;
  for (const obj::Object& item : diffs) {
    obj::Object v = file.Resolve(item);
    if (auto [n, ok] = v.Int(); ok) {
      code = n;
    } else if (auto [name, is_name] = v.Name(); is_name) {
      if (code >= 0 && code <= 255) names[code] = std::string(name);
      // Capped so a run of names after a huge code cannot overflow.
      if (code < 256) ++code;
    }
  }
}

// Glyph 0 stands for "not found", so callers can go on to their next way of finding the glyph.
int64_t PostSearch(const truetype::Font& f, std::string_view name) {
  if (name.empty()) return 0;
  return f.NameToGlyph(name).value_or(0);
}

// Symbol fonts may keep their codes in a private-use block, so code 0x41 is tried as 0x41, 0xF041,
// 0xF141 and 0xF241, and the first that maps to a glyph wins.
int64_t FirstNonZero(const truetype::Cmap& cmap, int32_t code) {
  for (int32_t offset : {0, 0xF000, 0xF100, 0xF200}) {
    if (int64_t g = cmap.Lookup(offset + code); g != 0) return g;
  }
  return 0;
}

// The Windows Unicode subtable, else a Unicode-platform one (any encoding) or the Windows
// full-repertoire one: fonts made on other systems often carry only those, and their text is there.
const truetype::Cmap* UnicodeCmap(const truetype::Font& f) {
  if (const truetype::Cmap* s31 = f.Find(3, 1)) return s31;
  for (const truetype::Cmap& c : f.cmaps) {
    if (c.platform == 0) return &c;
  }
  return f.Find(3, 10);
}

}  // namespace

void LoadWidths(Font& font, const xref::File& file, const obj::Dict& dict) {
  int64_t first = IntOf(file, dict.Get("FirstChar"));
  auto [widths, is_array] = file.Resolve(dict.Get("Widths")).Array();
  // Entry i belongs to code FirstChar + i. With a FirstChar of -2 the first two entries are
  // skipped and the third is the width of code 0.
  if (is_array && first <= 255) {
    for (size_t i = 0; i < widths.size(); ++i) {
      // first may be negative; i is bounded by the array, so the sum cannot overflow.
      int64_t code = first + static_cast<int64_t>(i);
      if (code > 255) break;
      if (code < 0) continue;
      auto [w, ok] = file.Resolve(widths[i]).Number();
      // An entry that is not a number leaves has_width unset, which keeps it distinct from a
      // stated width of 0.
      if (!ok) continue;
      font.widths[code] = w;
      font.has_width[code] = true;
    }
  }
  obj::Object d = file.Resolve(dict.Get("FontDescriptor"));
  if (const obj::Dict* desc = d.Dict().first)
    font.missing_w = NumberOf(file, desc->Get("MissingWidth"));
}

// The base names come from the first source that exists: a known named encoding, the program's
// own, then StandardEncoding if the font is not flagged symbolic. A symbolic font with neither of
// the first two gets names only from Differences.
void EncodingNames(Font& font, const xref::File& file, const obj::Dict& dict, const Program* prog,
                   int64_t flags) {
  const encoding::Encoding* table = nullptr;
  obj::Object differences;
  obj::Object enc = file.Resolve(dict.Get("Encoding"));
  if (auto [name, is_name] = enc.Name(); is_name) {
    table = BaseEncoding(name);
  } else if (const obj::Dict* d = enc.Dict().first) {
    if (auto [name, ok] = file.Resolve(d->Get("BaseEncoding")).Name(); ok) {
      table = BaseEncoding(name);
    }
    differences = file.Resolve(d->Get("Differences"));
  }
  Names builtin;
  if (table != nullptr) {
    for (int c = 0; c < 256; ++c) font.names[c] = std::string((*table)[c]);
  } else if (BuiltinEncoding(prog, builtin)) {
    font.names = std::move(builtin);
  } else if ((flags & kSymbolic) == 0) {
    for (int c = 0; c < 256; ++c) font.names[c] = std::string(encoding::kStandardEncoding[c]);
  }
  // Applied last, so that Differences override whichever base was chosen.
  ApplyDifferences(file, differences.Array().first, font.names);
}

int64_t GlyphByName(const Program* prog, std::string_view name) {
  if (name.empty() || prog == nullptr) return 0;
  if (const auto* t = dynamic_cast<const TrueTypeProgram*>(prog)) {
    return PostSearch(t->font(), name);
  }
  if (const auto* c = dynamic_cast<const CffProgram*>(prog)) {
    // A CID-keyed program identifies its glyphs by number, so there is no name to look up.
    if (c->font().cid) return 0;
    return c->font().GlyphByName(name).value_or(0);
  }
  if (const auto* t1 = dynamic_cast<const Type1Program*>(prog)) {
    if (auto i = t1->Index(name)) return *i;
    // Type 1 glyph ids are positions in the program's name list, so .notdef need not be 0 and has
    // to be looked up.
    return t1->Index(".notdef").value_or(0);
  }
  return 0;
}

// Chooses a cmap subtable by the symbolic flag and the presence of an Encoding, then falls back on
// the glyph name. Needs font.names filled in beforehand.
void MapTrueType(Font& font, const xref::File& file, const obj::Dict& dict,
                 const TrueTypeProgram& prog, int64_t flags) {
  const truetype::Font& f = prog.font();
  const truetype::Cmap* s31 = UnicodeCmap(f);
  const truetype::Cmap* s30 = f.Find(3, 0);
  const truetype::Cmap* s10 = f.Find(1, 0);
  bool has_encoding = !file.Resolve(dict.Get("Encoding")).IsNull();
  bool symbolic = (flags & kSymbolic) != 0;
  for (int c = 0; c < 256; ++c) {
    const std::string& name = font.names[c];
    int64_t g = 0;
    // The symbol subtable is read by code alone, for a symbolic font or when there is no Unicode
    // subtable to look names up in.
    if (s30 != nullptr && (symbolic || s31 == nullptr)) {
      g = FirstNonZero(*s30, c);
    } else if (s31 != nullptr && (has_encoding || !symbolic)) {
      if (std::string text = agl::ToUnicode(name); !text.empty()) {
        // Only the first character counts when a name stands for several.
        g = s31->Lookup(static_cast<int32_t>(base::DecodeRune(text).rune));
      }
      if (g == 0) g = PostSearch(f, name);
      // A symbol font kept in a Unicode table holds its codes at U+F000 up, as in (3,0).
      if (g == 0 && !has_encoding) g = FirstNonZero(*s31, c);
    } else if (s10 != nullptr) {
      // Reached by a symbolic font without an Encoding, or by a font with neither a symbol nor a
      // Unicode subtable; the code is looked up directly.
      g = s10->Lookup(c);
    } else if (s31 != nullptr) {
      g = FirstNonZero(*s31, c);
    } else {
      // None of the subtables was found, so the code itself is taken as the glyph id.
      g = c;
    }
    if (g == 0) g = PostSearch(f, name);
    // A cmap or the code itself can give an id beyond the program's glyphs: code 200 in a font of
    // 100 glyphs becomes glyph 0.
    font.gids[c] = g < f.num_glyphs ? g : 0;
  }
}

void LoadSimple(Font& font, const xref::File& file, const obj::Dict& dict) {
  LoadWidths(font, file, dict);
  Descriptor desc = FindDescriptor(file, dict);
  // Without a descriptor the flags are 0, so the font counts as not symbolic.
  int64_t flags = desc.dict ? IntOf(file, desc.dict->Get("Flags")) : 0;
  if (desc.stream) {
    base::Result<std::shared_ptr<const Program>> prog = LoadProgram(file, desc.key, *desc.stream);
    // A program that fails to load is not an error: control drops to Substitute just as if nothing
    // were embedded.
    if (prog.ok()) {
      font.prog = *prog;
      EncodingNames(font, file, dict, font.prog.get(), flags);
      if (const auto* tt = dynamic_cast<const TrueTypeProgram*>(font.prog.get())) {
        MapTrueType(font, file, dict, *tt, flags);
      } else {
        for (int c = 0; c < 256; ++c) font.gids[c] = GlyphByName(font.prog.get(), font.names[c]);
      }
      return;
    }
  }
  Substitute(font, file, dict, desc.dict, file.Resolve(dict.Get("Subtype")).Name().first);
}

}  // namespace tavry::pdfrender::font
