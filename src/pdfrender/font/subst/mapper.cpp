/*
 * Chooses a face for a font name, its flags, weight and italic angle. FindAt drives the choice:
 * SubstName cleans the name, SplitName and ParseStyles take style words off it, and the rest is
 * matched against installed names, the standard names and finally scores of style and pitch. With
 * a charset the system fonts are asked through MapFontCJK; without one the built-in table is.
 * External, ExternalSys, Internal and StandardSymbolic build the Result, including the weight and
 * slant the renderer still has to synthesize. The order of the steps decides which face wins.
 */
#include <array>
#include <optional>
#include <vector>

#include "pdfrender/font/subst/names.h"
#include "pdfrender/font/subst/subst.h"

namespace tavry::pdfrender::font::subst {

namespace {

// Pitch family bits, apart from the flags.
constexpr int kPitchFixed = 1;
constexpr int kPitchRoman = 16;
constexpr int kPitchScript = 64;

constexpr int kSymbolCharset = 2;
// The symbolic retry asks again at most this deep.
constexpr int kMaxDepth = 4;

bool Has(std::string_view s, std::string_view part) { return s.find(part) != s.npos; }

struct StyleWord {
  std::string_view word;
  int bits;
};
// The first match wins, so BoldItalic must stand before both others: at the start of a text Bold
// would match it too, and at the end Italic would.
constexpr StyleWord kStyleWords[] = {{"Regular", 0},
                                     {"Reg", 0},
                                     {"BoldItalic", kBoldStyle | kItalicFlag},
                                     {"Italic", kItalicFlag},
                                     {"Bold", kBoldStyle}};

std::optional<StyleWord> StyleType(std::string_view text, bool from_end) {
  if (text.empty()) return std::nullopt;
  for (const StyleWord& w : kStyleWords) {
    if (from_end ? text.ends_with(w.word) : text.starts_with(w.word)) return w;
  }
  return std::nullopt;
}

struct Styles {
  int bits = 0;
  int weight = 400;
  bool recognised = false;
};

// Reads "Bold", "Italic,Bold" and the like into s; false when the style is unreadable.
bool ParseStyles(std::string_view style, Styles& s) {
  // No style at all is readable and leaves s as the caller set it.
  if (style.empty()) return true;
  bool bold_seen = false;
  for (size_t start = 0, segment = 0; start <= style.size(); ++segment) {
    size_t end = style.find(',', start);
    if (end == style.npos) end = style.size();
    std::optional<StyleWord> w = StyleType(style.substr(start, end - start), false);
    start = end + 1;
    if (!w) {
      // Only the first segment must be a known word; later unknown ones are skipped.
      if (segment == 0) return false;
      continue;
    }
    s.recognised = true;
    if (w->bits & kBoldStyle) {
      // Bold on top of bold means heavier: "Bold,Bold" gives 700 and then 900, as does a bold
      // style after a family that already set the bit.
      if (s.bits & kBoldStyle) {
        s.weight = 900;
      } else {
        s.weight = 700;
        s.bits |= kBoldStyle;
      }
      bold_seen = true;
    }
    if (w->bits == (kBoldStyle | kItalicFlag)) {
      s.bits |= kItalicFlag;
    } else if (w->bits == kItalicFlag) {
      // An Italic segment ends the reading. After a bold segment it makes the whole style
      // unreadable, though the bits and weight already stored in s remain.
      if (bold_seen) return false;
      s.bits |= kItalicFlag;
      break;
    }
  }
  return true;
}

// Returns the family to use instead, or an empty string to keep the given one. Matching is by
// substring, and a bold script family gets the same replacement whatever its name.
std::string FontFamily(int bits, std::string_view family) {
  if (!Has(family, "Script")) {
    static constexpr std::pair<std::string_view, std::string_view> kRewrites[] = {
        {"AGaramondPro", "Adobe Garamond Pro"},
        {"BankGothicBT-Medium", "BankGothic Md BT"},
        {"ForteMT", "Forte"}};
    for (const auto& [from, to] : kRewrites) {
      if (Has(family, from)) return std::string(to);
    }
    return "";
  }
  if (bits & kBoldStyle) return "ScriptMTBold";
  if (Has(family, "Palace")) return "PalaceScriptMT";
  if (Has(family, "French")) return "FrenchScriptMT";
  if (Has(family, "FreeStyle")) return "FreeStyleScript";
  return "";
}

bool IsNarrow(std::string_view name) {
  size_t at = name.find("Narrow");
  if (at == name.npos) at = name.find("Condensed");
  // The word must follow something: "ArialNarrow" counts, a name that begins with "Narrow"
  // doesn't.
  return at != name.npos && at > 0;
}

std::string MatchInstalled(const std::string& normalized) {
  // Stops at 11 because the last two faces have no installed name. The table's own spelling is
  // returned, which FindAt later compares with the table to get back to the face.
  for (int f = 11; f >= 0; --f) {
    std::string_view installed = Installed(static_cast<Face>(f)).installed;
    if (Normalize(installed) == normalized) return std::string(installed);
  }
  return "";
}

std::string MatchInstalledSys(const std::string& normalized, const sysfont::Fonts* fonts) {
  if (fonts != nullptr) {
    const auto& order = fonts->ScanOrder();
    // Runs backwards, so of several system fonts with the same normalized name the last scanned
    // wins; any of them comes before a built-in face.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (Normalize((*it)->name) == normalized) return (*it)->name;
    }
  }
  return MatchInstalled(normalized);
}

// At most 16 + 16 + 16 + 8 + 8 + 4 = 68. The pitch terms don't depend on the face, so they lower
// all candidates alike and only weight, slant and the name bonus rank them.
int Similarity(Face face, int weight, bool italic, int pitch, bool name_bonus) {
  int score = 0;
  if (IsBold(face) == (weight > 400)) score += 16;
  if (IsItalic(face) == italic) score += 16;
  if (!(pitch & kPitchRoman)) score += 16;
  if (!(pitch & kPitchScript)) score += 8;
  if (!(pitch & kPitchFixed)) score += 8;
  if (name_bonus) score += 4;
  return score;
}

bool FamilyNameMatch(std::string_view family, std::string_view name) {
  size_t at = name.find(family);
  if (at == name.npos) return false;
  size_t after = at + family.size();
  // A lowercase letter after the match means that the word goes on: "Arial" matches "Arial Bold",
  // but "Cour" doesn't match "Courier New".
  return after == name.size() || !(name[after] >= 'a' && name[after] <= 'z');
}

Face FindFont(int weight, bool italic, int charset, int pitch, std::string_view family,
              bool name_matching) {
  Face best = kNoFace;
  int best_score = 0;
  if (name_matching && charset == 0) {
    for (Face f = 0; f < 12; ++f) {
      if (family != Installed(f).installed) continue;
      best = f;
      best_score = Similarity(f, weight, italic, pitch, true);
      // 68 is the full score, which no other face can beat. Otherwise the search goes on for a
      // better style: "Arial" at weight 700 scores 52 on its own face, then "Arial Bold" takes
      // over with 64.
      if (best_score == 68) return f;
      break;
    }
  }
  if (charset == 0) {
    for (Face f = 0; f < 12; ++f) {
      std::string_view installed = Installed(f).installed;
      bool bonus = name_matching && family.size() == installed.size();
      int score = Similarity(f, weight, italic, pitch, bonus);
      // The strict comparison leaves ties to the lower face number.
      if (score > best_score && (!name_matching || FamilyNameMatch(family, installed))) {
        best = f;
        best_score = score;
      }
    }
  }
  if (best != kNoFace) return best;
  // With no family match, a fixed-pitch request still gets the mono face; other requests get
  // kNoFace, and the caller falls back further. A charset other than 0 always ends in kNoFace.
  if (charset == 0 && (pitch & kPitchFixed)) return kMono;
  return kNoFace;
}

uint32_t SysCharset(int charset) {
  switch (charset) {
    case kSymbolCharset:
      return sysfont::kSymbolSet;
    case kShiftJISCharset:
      return sysfont::kShiftJIS;
    case kHangulCharset:
      return sysfont::kKorean;
    case kGB2312Charset:
      return sysfont::kGB;
    case kBig5Charset:
      return sysfont::kBig5;
    default:
      return sysfont::kLatin;
  }
}

// Returns the row of kJapanese to try: 0 and 1 for Gothic, 2 and 3 for Mincho, the lower of each
// pair for the P variants. A name with neither word gets 2 if the pitch is roman or the weight at
// most 400, else 0.
int JapanesePreference(std::string_view name, int weight, int pitch) {
  static constexpr std::string_view kGothicSJIS = "\x83\x53\x83\x56\x83\x62\x83\x4E";
  static constexpr std::string_view kPGothicSJIS = "\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
  static constexpr std::string_view kMinchoSJIS = "\x96\xBE\x92\xA9";
  static constexpr std::string_view kPMinchoSJIS = "\x82\x6F\x96\xBE\x92\xA9";
  if (Has(name, "Gothic") || Has(name, kGothicSJIS)) {
    return Has(name, "PGothic") || Has(name, kPGothicSJIS) ? 0 : 1;
  }
  bool mincho = Has(name, "Mincho") || Has(name, kMinchoSJIS);
  if (mincho || (pitch & kPitchRoman) || weight <= 400) {
    return mincho && !Has(name, "PMincho") && !Has(name, kPMinchoSJIS) ? 3 : 2;
  }
  return 0;
}

std::vector<std::string_view> Preferred(int charset, int group) {
  static const std::array<std::vector<std::string_view>, 4> kJapanese = {{
      {"MS PGothic", "TakaoPGothic", "VL PGothic", "IPAPGothic", "VL Gothic"},
      {"MS Gothic", "TakaoGothic", "VL Gothic", "IPAGothic", "Kochi Gothic"},
      {"MS PMincho", "TakaoPMincho", "IPAPMincho", "VL Gothic", "Kochi Mincho"},
      {"MS Mincho", "TakaoMincho", "IPAMincho", "VL Gothic", "Kochi Mincho"},
  }};
  switch (charset) {
    case kShiftJISCharset:
      return kJapanese[group];
    case kHangulCharset:
      return {"UnDotum"};
    case kGB2312Charset:
      return {"AR PL UMing CN Light", "WenQuanYi Micro Hei", "AR PL UKai CN"};
    case kBig5Charset:
      return {"AR PL UMing TW Light", "WenQuanYi Micro Hei", "AR PL UKai TW"};
    default:
      return {};
  }
}

int SysSimilarity(const sysfont::Face& face, int weight, bool italic, int pitch) {
  // The bool parameters matter: the two sides use different bits for the same trait, so comparing
  // the masked integers directly would fail even when both are set.
  auto same = [](bool a, bool b) { return a == b; };
  int score = 0;
  if (same(face.styles & sysfont::kForceBold, weight > 400)) score += 16;
  if (same(face.styles & sysfont::kItalic, italic)) score += 16;
  if (same(face.styles & sysfont::kSerif, pitch & kPitchRoman)) score += 16;
  if (same(face.styles & kScriptFlag, pitch & kPitchScript)) score += 8;
  if (same(face.styles & kFixedPitch, pitch & kPitchFixed)) score += 8;
  return score;
}

const sysfont::Face* MapFontCJK(int weight, bool italic, int charset, int pitch,
                                std::string_view family, const sysfont::Fonts* fonts) {
  if (fonts == nullptr) return nullptr;
  int group = charset == kShiftJISCharset ? JapanesePreference(family, weight, pitch) : 0;
  // A preferred name that is installed wins at once, whatever its weight or slant; scoring starts
  // only when none is there.
  for (std::string_view name : Preferred(charset, group)) {
    if (const sysfont::Face* f = fonts->Find(name)) return f;
  }
  const sysfont::Face* best = nullptr;
  int best_score = 0;
  for (const std::string& name : fonts->Names()) {
    const sysfont::Face* f = fonts->Find(name);
    if (!(f->charsets & SysCharset(charset))) continue;
    int score = SysSimilarity(*f, weight, italic, pitch);
    // A face that scores 0 isn't chosen here, but FindAt's last scan of the system fonts can still
    // take it.
    if (score > best_score) {
      best = f;
      best_score = score;
    }
  }
  return best;
}

// The weight still to produce: none when the face already has it.
int WeightFor(bool bold, int weight) {
  // Only 700 on a bold face and 400 on a regular one count as satisfied: 900 on a bold face stays
  // 900.
  return (weight == 700 && bold) || (weight == 400 && !bold) ? 0 : weight;
}

int AngleFor(bool face_italic, bool italic, int angle) {
  if (!italic || face_italic) return 0;
  // Italic without an angle gets the default slant of -12, while an explicit angle within 4
  // degrees of upright is dropped.
  if (angle == 0) return -12;
  if (angle >= -4 && angle <= 4) return 0;
  return angle;
}

Result External(Face face, int weight, bool italic, int angle) {
  Result r;
  r.face = face;
  r.family = std::string(Installed(face).installed);
  r.weight = WeightFor(IsBold(face), weight);
  r.italic_angle = AngleFor(IsItalic(face), italic, angle);
  return r;
}

// Styles read from the name of a CJK font that matched nothing, handed on beside the ordinary
// weight and angle.
struct CJKMarks {
  bool cjk = false;
  int weight = 0;
  bool italic = false;
};

Result ExternalSys(const sysfont::Face& face, int weight, bool italic, int angle, int charset,
                   const CJKMarks& marks) {
  Result r;
  r.face = kNoFace;
  // A bare pointer to the system face, so the fonts it came from must outlive the Result.
  r.sys = &face;
  r.family = face.name;
  r.weight = WeightFor(face.styles & sysfont::kForceBold, weight);
  r.italic_angle = AngleFor(face.styles & sysfont::kItalic, italic, angle);
  r.charset = charset;
  r.cjk = marks.cjk;
  r.weight_cjk = marks.weight;
  r.italic_cjk = marks.italic;
  return r;
}

Result Internal(int base, int weight, int angle, int pitch) {
  Result r;
  if (base < 12) {
    // base counts in the order of kStandardNames, where the fixed-pitch faces come first, not in
    // the order of Face, so it must be translated through the name.
    r.face = StandardFace(kStandardNames[base]);
    r.family = std::string(Installed(r.face).installed);
    return r;
  }
  r.generic = true;
  r.italic_angle = angle;
  r.weight = weight;
  r.face = kSans;
  r.family = "Vodadi Sans";
  if (pitch & kPitchRoman) {
    r.face = kSerif;
    r.family = "Vodadi Serif";
    // The serif fallback takes four fifths of the weight: 700 becomes 560.
    r.weight = weight * 4 / 5;
  }
  return r;
}

Result StandardSymbolic(int standard) {
  Result r;
  r.standard = standard;
  r.face = standard == 12 ? kSymbolFace : kDingbatsFace;
  r.family = standard == 12 ? "Vodadi Symbol" : "Vodadi Dingbats";
  return r;
}

std::string SubstName(std::string_view name, bool true_type) {
  std::string out;
  // A TrueType name that starts with '@' loses just that character and keeps its spaces; other
  // names lose all spaces.
  if (true_type && name.starts_with('@')) {
    out = std::string(name.substr(1));
  } else {
    for (char c : name) {
      if (c != ' ') out.push_back(c);
    }
  }
  return StandardName(RemoveSubsetPrefix(out)).first;
}

struct Request {
  bool true_type;
  int flags;
  int depth;
  int charset;
  const sysfont::Fonts* fonts;
};

// A requested name taken apart: its family and style words; the standard face it names
// (kNotStandard for none) with that face's styles and pitch, else the style word the family ends
// in and the pitch the flags give.
struct NameParts {
  std::string family, style;
  size_t comma = std::string::npos;  // where the name's family ends and its style begins
  int base = kNotStandard;
  Styles s;
  int pitch = 0;
  bool hyphen_split = false;  // the style was the part after the family's last hyphen
};

NameParts SplitName(const std::string& name, int flags) {
  NameParts p;
  p.family = name;
  p.comma = name.find(',');
  if (p.comma != name.npos) {
    p.family = StandardName(name.substr(0, p.comma)).first;
    p.style = name.substr(p.comma + 1);
  }
  for (int i = 0; i < 12; ++i) {
    // Names 0 to 3 are fixed pitch, 4 to 7 plain and 8 to 11 roman; within each four the order is
    // regular, bold, bold italic, italic.
    if (kStandardNames[i] == p.family) p.base = i;
  }
  if (p.base < 12) {
    if (p.base % 4 == 1 || p.base % 4 == 2) p.s.bits |= kBoldStyle;
    if (p.base % 4 == 2 || p.base % 4 == 3) p.s.bits |= kItalicFlag;
    p.pitch = p.base < 4 ? kPitchFixed : p.base < 8 ? 0 : kPitchRoman;
    // A standard name returns early: its pitch comes from the name and the flags are ignored,
    // while a style after the comma is still left for ParseStyles.
    return p;
  }
  // A hyphen splits only a name without a comma: "Foo-BoldItalic" becomes "Foo" and "BoldItalic".
  // Without a split, a style word at the end is cut off instead, so "FooBold" becomes "Foo" with
  // the bold bit.
  if (size_t hyphen = p.family.rfind('-'); p.comma == name.npos && hyphen != p.family.npos) {
    p.style = p.family.substr(hyphen + 1);
    p.family.resize(hyphen);
    p.hyphen_split = true;
  }
  if (!p.hyphen_split) {
    if (std::optional<StyleWord> w = StyleType(p.family, true)) {
      p.family.resize(p.family.size() - w->word.size());
      p.s.bits |= w->bits;
    }
  }
  if (flags & kSerifFlag) p.pitch |= kPitchRoman;
  if (flags & kFixedPitch) p.pitch |= kPitchFixed;
  if (flags & kScriptFlag) p.pitch |= kPitchScript;
  return p;
}

Result FindAt(std::string_view requested, const Request& q, int weight, int angle) {
  if (weight == 0) weight = 400;
  // The caller's weight and angle count only with this flag; without it the request is for an
  // upright 400.
  if (!(q.flags & kCompleteMetrics)) {
    weight = 400;
    angle = 0;
  }
  const std::string name = SubstName(requested, q.true_type);
  // A TrueType font named Symbol goes on through the ordinary search and can come back to the
  // symbol face further down.
  if (name == "Symbol" && !q.true_type) return StandardSymbolic(12);
  if (name == "ZapfDingbats") return StandardSymbolic(13);

  auto [family, style, comma, base, s, pitch, hyphen_split] = SplitName(name, q.flags);
  // Kept from before the name's style words change it, for the fallbacks that go by the caller's
  // weight.
  const int old_weight = weight;
  if (s.bits & kBoldStyle) weight = 700;
  s.weight = weight;
  if (!ParseStyles(style, s)) {
    // An unreadable style is taken as part of the family name, so the font no longer counts as a
    // standard one.
    base = kNotStandard;
    family = name;
  }
  weight = s.weight;
  // A nonstandard name with the symbolic flag gets the symbol charset, for which FindFont offers
  // nothing; that leads to the retry below unless a name matches first.
  const int charset_in_use = q.charset != 0                                      ? q.charset
                             : (q.flags & kSymbolicFlag) && base == kNotStandard ? kSymbolCharset
                                                                                 : 0;
  if (std::string rewrite = FontFamily(s.bits, family); !rewrite.empty()) family = rewrite;

  std::string match = MatchInstalledSys(Normalize(family), q.fonts);
  // The cut-off word may belong to the real name: if "Foo" isn't installed, "FooBold" is tried
  // whole. Names split at a comma, or at a hyphen before a known style, aren't tried again.
  if (match.empty() && family != name && comma == name.npos && (!hyphen_split || !s.recognised)) {
    match = MatchInstalledSys(Normalize(name), q.fonts);
  }
  bool italic = s.bits & kItalicFlag;
  CJKMarks marks;
  if (match.empty() && base == kNotStandard) {
    if (q.charset != 0) {
      marks.cjk = true;
      if (s.bits != 0) marks.weight = weight;
      if (s.bits & kItalicFlag) marks.italic = true;
    } else {
      if (family == "MyriadPro") {
        pitch &= ~kPitchRoman;
      } else {
        // For an unknown family the caller's weight and angle count for more than the words in its
        // name; MyriadPro alone keeps those from the name.
        weight = old_weight;
        italic = angle != 0;
      }
      if (IsNarrow(name)) family = "LiberationSansNarrow";
    }
  } else {
    if (s.bits == 0) weight = 400;
    // A known family takes its slant from its style words, so the caller's angle is dropped and
    // AngleFor supplies the default if the face is upright.
    angle = 0;
  }

  if (match.empty() && base == kNotStandard) {
    if (q.flags & kItalicFlag) italic = true;
  } else if (base < 12) {
    // Moves a regular base to its styled sibling: base 8 with Italic becomes 11, base 4 with
    // BoldItalic becomes 6. A base that already has a style is left alone.
    if (s.bits != 0 && base % 4 == 0) {
      bool bold = s.bits & kBoldStyle, it = s.bits & kItalicFlag;
      base += bold && it ? 2 : bold ? 1 : 3;
    }
    family = std::string(kStandardNames[base]);
  } else {
    family = match;
  }

  if (q.charset != 0) {
    if (const sysfont::Face* f = MapFontCJK(weight, italic, q.charset, pitch, family, q.fonts)) {
      return ExternalSys(*f, weight, italic, angle, q.charset, marks);
    }
    // No system face suited the charset, so the styles from the name are given up before the
    // matched name is tried directly.
    weight = old_weight;
    italic = angle != 0;
    if (!match.empty() && q.fonts != nullptr) {
      if (const sysfont::Face* f = q.fonts->Find(match)) {
        return ExternalSys(*f, weight, italic, angle, q.charset, marks);
      }
    }
  } else {
    Face face = StandardFace(family);
    if (face == kNoFace) face = FindFont(weight, italic, charset_in_use, pitch, family, true);
    if (face != kNoFace) return External(face, weight, italic, angle);
  }

  // Reached when the searches above gave no face. The match may name a system font, which this
  // loop doesn't find; the generic fallback then takes over.
  if (!match.empty()) {
    for (Face f = 0; f < 12; ++f) {
      if (Installed(f).installed == match) return External(f, weight, italic, angle);
    }
    return Internal(base, old_weight, angle, pitch);
  }
  if (charset_in_use == kSymbolCharset) {
    if (name == "Symbol") return StandardSymbolic(12);
    if (q.depth < kMaxDepth) {
      // The retry clears the symbolic flag and passes charset 0, so the same family is now scored
      // against the built-in faces. It also passes no system fonts.
      return FindAt(family, {q.true_type, q.flags & ~kSymbolicFlag, q.depth + 1, 0, nullptr},
                    weight, angle);
    }
  }
  if (q.charset != 0 && q.fonts != nullptr) {
    // Last resort for a charset: the first scanned face that covers it, whatever its style.
    for (const auto& f : q.fonts->ScanOrder()) {
      if (f->charsets & SysCharset(q.charset)) {
        return ExternalSys(*f, weight, italic, angle, q.charset, marks);
      }
    }
  }
  return Internal(base, old_weight, angle, pitch);
}

}  // namespace

Result Find(std::string_view name, bool true_type, int flags, int weight, int italic_angle) {
  // Without a charset or system fonts the Result is a built-in face, and its sys pointer isn't set
  // here.
  return FindAt(name, {true_type, flags, 0, 0, nullptr}, weight, italic_angle);
}

Result FindCJK(std::string_view name, bool true_type, int flags, int weight, int italic_angle,
               int charset, const sysfont::Fonts* fonts) {
  // fonts may be null; the search is then limited to the built-in faces.
  return FindAt(name, {true_type, flags, 0, charset, fonts}, weight, italic_angle);
}

}  // namespace tavry::pdfrender::font::subst
