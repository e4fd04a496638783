// Simple fonts without a usable program, drawn with a built-in face: what the face mapper is
// asked, how each code finds its glyph through the font's encoding, and the second face for
// characters the first one lacks.
#include <absl/container/flat_hash_map.h>

#include <mutex>

#include "base/utf8.h"
#include "pdfrender/font/agl/agl.h"
#include "pdfrender/font/encoding/encoding.h"
#include "pdfrender/font/loaders.h"
#include "pdfrender/font/subst/face.h"
#include "pdfrender/font/subst_program.h"

namespace tavry::pdfrender::font {

namespace {

// Bits of the descriptor's /Flags, used along with kSymbolic. Substitute also sets fixed pitch and
// italic itself when the widths or the angle imply them.
constexpr int64_t kFixedPitchFlag = 1;
constexpr int64_t kNonsymbolic = 32;
constexpr int64_t kItalic = 64;
constexpr int64_t kAllCap = 0x10000;

// Base encodings: which table of 256 names a code is read through.
enum Base { kNone = 0, kStandard, kWinAnsi, kMacRoman, kMacExpert, kPDFDoc, kSymbol, kDingbats };

const encoding::Encoding* NamesOf(int base) {
  switch (base) {
    case kStandard:
      return &encoding::kStandardEncoding;
    case kWinAnsi:
      return &encoding::kWinAnsiEncoding;
    case kMacRoman:
      return &encoding::kMacRomanEncoding;
    case kMacExpert:
      return &encoding::kMacExpertEncoding;
    case kPDFDoc:
      return &encoding::kPDFDocEncoding;
    case kSymbol:
      return &encoding::kSymbolEncoding;
    case kDingbats:
      return &encoding::kZapfDingbatsEncoding;
    default:
      return nullptr;
  }
}

// The base encoding an encoding name selects, or the current one for any other name.
int ByName(std::string_view name, int current) {
  if (name == "PDFDocEncoding") return kPDFDoc;
  if (name == "WinAnsiEncoding") return kWinAnsi;
  if (name == "MacRomanEncoding") return kMacRoman;
  return current;
}

// The CFF programs of the symbol and dingbats faces, made once and shared by every font.
std::shared_ptr<const CffProgram> BuiltinCff(subst::Face face) {
  // One slot per face, each filled under its own once_flag: threads asking for the same face at
  // once parse it a single time, and later calls read the slot without a lock.
  static std::once_flag once[2];
  static std::shared_ptr<const CffProgram> programs[2];
  const int i = face == subst::kSymbolFace ? 0 : 1;
  std::call_once(once[i], [&] {
    std::string_view bytes = subst::FaceData(face);
    base::Result<std::unique_ptr<CffProgram>> p = CffProgram::Parse(std::string(bytes));
    // FaceData already parsed these bytes, so they parse again.
    if (p.ok()) programs[i] = std::move(p).value();
  });
  return programs[i];
}

// Gives a code its glyph name: a /Differences entry first, then the base table, then the empty
// string. The code indexes the arrays directly and must lie in 0 to 255.
struct Encoding {
  int base = kNone;
  bool has_differences = false;
  std::array<std::string, 256> differences;
  std::array<bool, 256> has_difference{};

  std::string NameOf(int code) const {
    if (has_differences && has_difference[code]) return differences[code];
    if (const encoding::Encoding* table = NamesOf(base)) return std::string((*table)[code]);
    return "";
  }
};

// A number sets the next code, and each name takes that code and steps on: [39 /a 96 /b /c] names
// 39, 96 and 97. A repeated code keeps its last name, and names falling outside 0 to 255 are
// dropped.
void ReadDifferences(const xref::File& file, const obj::Object& value, Encoding& enc) {
  auto [items, is_array] = file.Resolve(value).Array();
  if (!is_array) return;
  enc.has_differences = true;
  int64_t code = 0;
  for (const obj::Object& item : items) {
    obj::Object v = file.Resolve(item);
    if (v.kind() == obj::Kind::kInt || v.kind() == obj::Kind::kReal) {
      code = v.Int().first;
    } else if (auto [name, is_name] = v.Name(); is_name) {
      if (code >= 0 && code <= 255) {
        enc.differences[code] = std::string(name);
        enc.has_difference[code] = true;
      }
      // Capped so a run of names after a huge code cannot overflow.
      if (code < 256) ++code;
    }
  }
}

// Step 8 of the substitution: the /Encoding entry over the base encoding chosen so far.
void ReadEncoding(const xref::File& file, const obj::Dict& dict, const std::string& name,
                  int64_t flags, bool true_type_face, Encoding& enc) {
  obj::Object e = file.Resolve(dict.Get("Encoding"));
  // Without an /Encoding the base chosen so far stands, except that the name Symbol selects its
  // own table and an unset base becomes WinAnsi.
  if (e.IsNull()) {
    if (name == "Symbol") {
      enc.base = kSymbol;
    } else if (enc.base == kNone) {
      enc.base = kWinAnsi;
    }
    return;
  }
  if (auto [n, is_name] = e.Name(); is_name) {
    // An encoding name does not displace the symbol or dingbats table.
    if (enc.base == kSymbol || enc.base == kDingbats) return;
    if ((flags & kSymbolic) && name == "Symbol") return;
    // MacExpertEncoding is read as WinAnsiEncoding here, though a /BaseEncoding may keep it. A
    // name that ByName does not know, StandardEncoding among them, leaves the base as it is.
    enc.base = ByName(n == "MacExpertEncoding" ? "WinAnsiEncoding" : n, enc.base);
    return;
  }
  const obj::Dict* d = e.Dict().first;
  if (d == nullptr) return;
  obj::Object be = file.Resolve(d->Get("BaseEncoding"));
  const bool builtin = enc.base == kSymbol || enc.base == kDingbats;
  if (!builtin && (be.kind() == obj::Kind::kName || be.kind() == obj::Kind::kString)) {
    std::string_view n = be.Name().first;
    if (n == "MacExpertEncoding") {
      if (true_type_face) {
        n = "WinAnsiEncoding";
      } else {
        // ByName does not know this name and returns the base it is given, so kMacExpert survives
        // the call below.
        enc.base = kMacExpert;
      }
    }
    enc.base = ByName(n, enc.base);
  }
  // Codes that /Differences leaves out still need a table to take their names from.
  if (enc.base == kNone) enc.base = kStandard;
  ReadDifferences(file, d->Get("Differences"), enc);
}

int64_t LookupU(const truetype::Cmap* cmap, uint32_t u) {
  // The bound keeps the cast to int32_t from turning a large value negative.
  if (cmap == nullptr || u > 0x7FFFFFFF) return 0;
  return cmap->Lookup(static_cast<int32_t>(u));
}

// Step 13: each code's glyph in the TrueType face.
void MapFaceGlyphs(Font& font, const truetype::Font& face, bool true_type, int64_t flags,
                   Encoding& enc, bool has_to_uni) {
  // Cmap (3, 1) is the Windows Unicode one, so names are turned into Unicode values before the
  // lookup. In font.gids, -1 means that nothing mapped the code, 0 that no glyph was found, and -2
  // that FinishSubstitute has to decide.
  const truetype::Cmap* cmap = face.Find(3, 1);
  if (!true_type) {
    if (enc.base == kNone) enc.base = kStandard;
    for (int c = 0; c < 256; ++c) {
      std::string name = enc.NameOf(c);
      if (name.empty()) continue;
      font.names[c] = name;
      int64_t g = LookupU(cmap, agl::PSUnicode(name));
      if (g == 0 && name == ".notdef") g = LookupU(cmap, 32);
      font.gids[c] = g;
    }
    return;
  }
  // Plain WinAnsi or MacRoman, or the nonsymbolic flag, lets a name be tried by Unicode value and
  // then among the face's own glyph names. Other TrueType fonts use the cmap alone.
  const bool named = ((enc.base == kWinAnsi || enc.base == kMacRoman) && !enc.has_differences) ||
                     (flags & kNonsymbolic);
  if (named) {
    for (int c = 0; c < 256; ++c) {
      std::string name = enc.NameOf(c);
      if (name.empty()) continue;
      font.names[c] = name;
      // Still -1 from the fill in Substitute, which sends a name without a Unicode value on to the
      // lookup by name.
      int64_t g = font.gids[c];
      if (uint32_t u = agl::PSUnicode(name); u != 0) g = LookupU(cmap, u);
      if (g != 0 && g != -1) {
        font.gids[c] = g;
        continue;
      }
      if (name == ".notdef") {
        font.gids[c] = LookupU(cmap, 32);
        continue;
      }
      g = face.NameToGlyph(name).value_or(0);
      // The ToUnicode map is not loaded yet at this point, so the code is marked for later.
      if (g == 0 && has_to_uni) g = -2;
      font.gids[c] = g;
    }
    return;
  }
  bool any = false;
  for (int c = 0; c < 256; ++c) {
    std::string name = enc.NameOf(c);
    uint32_t u = 0;
    if (!name.empty()) {
      font.names[c] = name;
      u = agl::PSUnicode(name);
    }
    font.gids[c] = LookupU(cmap, u);
    any = any || font.gids[c] != 0;
  }
  // When the cmap yields nothing for the whole font, codes serve as glyph indices: code 65 draws
  // glyph 65.
  if (!any) {
    for (int c = 0; c < 256; ++c) font.gids[c] = c;
  }
}

// The glyphs of the symbol and dingbats faces, by name or by the face's own encoding.
void SymbolicGlyphs(Font& font, const CffProgram& prog, int64_t flags, const Encoding& enc) {
  const cff::Font& f = prog.font();
  std::optional<absl::flat_hash_map<uint32_t, int>> by_unicode;
  for (int c = 0; c < 256; ++c) {
    std::string name = enc.NameOf(c);
    // For a symbolic font each code is settled here: by its name, else by the face's own encoding,
    // else as 0. For other fonts a code without a name keeps its -1.
    if (flags & kSymbolic) {
      if (!name.empty()) {
        font.names[c] = name;
        font.gids[c] = f.GlyphByName(name).value_or(0);
      } else if (int e = f.Encoding()[c]; e != 0) {
        font.gids[c] = e;
        font.names[c] = std::string(f.GlyphName(e));
      } else {
        font.gids[c] = 0;
      }
      continue;
    }
    if (name.empty()) continue;
    font.names[c] = name;
    int64_t g = f.GlyphByName(name).value_or(0);
    if (g == 0 && name != ".notdef" && name != "space") {
      // Built at the first name the face lacks and kept for the rest of the loop. It finds a glyph
      // that has another name but the same Unicode value.
      if (!by_unicode) {
        by_unicode.emplace();
        // From the top down, so the lowest glyph of a value wins; glyph 0 never enters.
        for (int gid = f.NumGlyphs() - 1; gid >= 1; --gid) {
          if (uint32_t u = agl::PSUnicode(f.GlyphName(gid)); u != 0) (*by_unicode)[u] = gid;
        }
      }
      auto it = by_unicode->find(agl::PSUnicode(name));
      g = it == by_unicode->end() ? 0 : it->second;
    }
    // A missing .notdef or space stays at -1, while any other missing name gets 0.
    if (g != 0 || (name != ".notdef" && name != "space")) font.gids[c] = g;
  }
}

}  // namespace

bool SpacingHeuristic(std::string_view name, const subst::Result& res) {
  if (subst::StandardName(name).second || res.generic) return false;
  std::string family;
  for (char c : res.family) {
    if (c != ' ') family.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The family has lost its spaces and both strings their case: CourierNewPSMT starts with the
  // family Courier New, so the result is false.
  return !lower.starts_with(family);
}

void Substitute(Font& font, const xref::File& file, const obj::Dict& dict,
                const obj::Dict* descriptor, std::string_view subtype) {
  // The steps depend on each other: flags, widths and stem shape the request to the mapper, its
  // answer affects how /Encoding is read, and the encoding then maps codes to glyphs. What needs
  // the text information waits for FinishSubstitute.
  const bool true_type = subtype == "TrueType";
  std::string name = font.name;
  int64_t flags = 0;
  Encoding enc;
  if (!true_type) {
    if (auto [standard, known] = subst::StandardName(name); known) {
      name = standard;
      const bool symbol = name == "Symbol" || name == "ZapfDingbats";
      flags = symbol ? kSymbolic : kNonsymbolic;
      // These flags serve to pick the base encoding. Where there is a descriptor, the block below
      // reads the flags afresh, taking 32 if the entry is missing or not a number.
      if (obj::Has(descriptor, "Flags")) flags = IntOf(file, descriptor->Get("Flags"));
      enc.base = name == "Symbol"         ? kSymbol
                 : name == "ZapfDingbats" ? kDingbats
                 : (flags & kNonsymbolic) ? kStandard
                                          : kNone;
    }
  }
  int64_t italic_angle = 0, stem = 0;
  if (descriptor != nullptr) {
    obj::Object f = file.Resolve(descriptor->Get("Flags"));
    flags = f.kind() == obj::Kind::kInt || f.kind() == obj::Kind::kReal ? f.Int().first : 32;
    obj::Object a = file.Resolve(descriptor->Get("ItalicAngle"));
    if (a.kind() == obj::Kind::kInt || a.kind() == obj::Kind::kReal) {
      // Only a negative angle counts: -12 sets the italic flag, while -0.5 truncates to 0 and does
      // not.
      if (int64_t v = a.Int().first; v < 0) {
        italic_angle = v;
        flags |= kItalic;
      }
    }
    obj::Object s = file.Resolve(descriptor->Get("StemV"));
    if (s.kind() == obj::Kind::kInt || s.kind() == obj::Kind::kReal) stem = s.Int().first;
    if (obj::Has(descriptor, "ItalicAngle") && obj::Has(descriptor, "Ascent") &&
        obj::Has(descriptor, "CapHeight") && obj::Has(descriptor, "Descent") &&
        obj::Has(descriptor, "StemV")) {
      flags |= subst::kCompleteMetrics;
    }
  }
  std::optional<std::array<int64_t, 256>> declared = DeclaredWidths(file, dict);
  // Equal declared widths imply fixed pitch: 600 throughout sets the flag, and a single 500 among
  // them prevents it. Zero and undeclared widths are passed over; if no others remain, the flag
  // stays off.
  if (declared && !(flags & kFixedPitchFlag)) {
    int64_t seen = -1;
    bool equal = true;
    for (int64_t w : *declared) {
      if (w == 0 || w == kNoWidth) continue;
      if (seen >= 0 && w != seen) equal = false;
      seen = w;
    }
    if (seen >= 0 && equal) flags |= kFixedPitchFlag;
  }
  // Weights and angles are bounded before they reach the mapper's integer arithmetic.
  auto clamp = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -1 << 24, 1 << 24));
  };
  // The two slopes meet at a stem of 140, weight 700. A stem of 80 gives 400; stems of 0 and 200
  // give 0 and 940, both out of range and so replaced by 400.
  int weight = stem < 140 ? clamp(stem * 5) : clamp(stem * 4 + 140);
  if (weight < 100 || weight > 900) weight = 400;
  // The mapper reads flag bits up to kCompleteMetrics only.
  const int mapper_flags = static_cast<int>(flags & 0xFFFFF);
  subst::Result res = subst::Find(name, true_type, mapper_flags, weight, clamp(italic_angle));
  // A font not flagged symbolic starts from StandardEncoding, whatever was picked above.
  // ReadEncoding is told res.standard < 0 rather than true_type, and that decides whether a
  // MacExpertEncoding base is read as WinAnsi.
  if (!(flags & kSymbolic)) enc.base = kStandard;
  ReadEncoding(file, dict, name, flags, res.standard < 0, enc);

  // The mappers skip codes that have no name, so the -1 set here is what remains for those.
  font.gids.fill(-1);
  font.subst_has_to_uni = dict.Has("ToUnicode");
  font.err.reset();
  font.subst_result = res;
  // Symbolic faces are CFF programs and return here, before the spacing, the second face and
  // all_cap are set.
  if (res.Symbolic()) {
    std::shared_ptr<const CffProgram> prog = BuiltinCff(res.face);
    font.prog = prog;
    SymbolicGlyphs(font, *prog, flags, enc);
    return;
  }
  auto prog = std::make_shared<const SubstProgram>(res);
  font.prog = prog;
  font.spacing = declared && SpacingHeuristic(font.name, res);
  MapFaceGlyphs(font, prog->face(), true_type, flags, enc, font.subst_has_to_uni);
  font.subst_true_type = true_type;

  // The second face is requested under a fixed name, with the same flags and angle but with stem *
  // 5 as its weight, without the default of 400.
  subst::Result second =
      subst::Find("Arial", true_type, mapper_flags, clamp(stem * 5), clamp(italic_angle));
  if (!second.Symbolic() && second.face < 12) {
    font.fallback = std::make_shared<const SubstProgram>(second);
    font.fallback_spacing = declared && SpacingHeuristic(font.name, second);
  }
  font.all_cap = flags & kAllCap;
}

std::pair<int64_t, bool> Font::FallbackGlyph(uint32_t code) const {
  if (!fallback || !prog) return {0, false};
  std::u32string text = Unicode(code);
  // Without Unicode text, the code itself is taken as the character.
  char32_t u = text.empty() ? code : text[0];
  int64_t g = LookupU(fallback->face().Find(3, 1), u);
  if (g == 0) return {0, false};
  // Glyphs of the second face are numbered after those of the first: if the first has 1,000
  // glyphs, glyph 36 of the second comes back as 1036.
  return {g + prog->NumGlyphs(), true};
}

void FinishSubstitute(Font& font) {
  // The CFF programs of the symbolic faces are passed over, since -2 is set in MapFaceGlyphs
  // alone.
  if (const auto* p = dynamic_cast<const SubstProgram*>(font.prog.get())) {
    const truetype::Cmap* cmap = p->face().Find(3, 1);
    for (uint32_t c = 0; c < 256; ++c) {
      if (font.gids[c] != -2) continue;
      font.gids[c] = 0;
      std::u32string text = font.Unicode(c);
      if (!text.empty() && cmap != nullptr) font.gids[c] = LookupU(cmap, text[0]);
    }
  }
  if (!font.all_cap) return;
  // Runs after the loop above, so that a capital marked -2 has its final glyph before it is copied
  // to the lowercase code.
  auto upper = [&](int lo, int hi) {
    for (int c = lo; c <= hi; ++c) {
      font.gids[c] = font.gids[c - 32];
      int64_t w = font.ti.widths[c - 32].load(std::memory_order_relaxed);
      // The lowercase width is replaced only where the capital has a declared width other than
      // zero.
      if (w != 0 && w != kNoWidth) font.ti.widths[c].store(w, std::memory_order_relaxed);
    }
  };
  // Code 97 takes the glyph of 65, 224 that of 192 and 248 that of 216. The ranges leave out 247,
  // which in Latin-1 is the division sign, with the multiplication sign 32 below it.
  upper(97, 122);
  upper(224, 246);
  upper(248, 253);
}

}  // namespace tavry::pdfrender::font
