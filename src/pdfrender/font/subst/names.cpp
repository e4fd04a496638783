/*
 * Reduces the many spellings of the standard PDF font names to a base index from 0 to 13, and
 * leads from there to the standard name and the built-in face. The tables hang together by that
 * index: an alias gives the index, the index gives the standard name, and the position of that
 * name gives the face. Lookups compare whole names without regard to ASCII case, so subset tags
 * and spaces must be gone beforehand. The two functions that clean names work on the text alone
 * and use no table.
 */
#include "pdfrender/font/subst/names.h"

#include <absl/container/flat_hash_map.h>

#include <utility>

#include "pdfrender/font/subst/subst.h"

namespace tavry::pdfrender::font::subst {

namespace {

// Changes ASCII letters only and ignores the locale, so a lookup gives the same answer everywhere
// and bytes above 127 pass through untouched.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The number is a position in kStandardNames. No spelling here holds a space, so "Courier New" is
// found only once its space is removed. A new entry also changes the count of 89 given in subst.h.
const std::pair<std::string_view, int> kAliases[] = {
    {"Courier", 0},
    {"CourierNew", 0},
    {"CourierNewPSMT", 0},
    {"CourierStd", 0},
    {"Courier,Bold", 1},
    {"Courier-Bold", 1},
    {"CourierBold", 1},
    {"CourierNew,Bold", 1},
    {"CourierNew-Bold", 1},
    {"CourierNewBold", 1},
    {"CourierNewPS-BoldMT", 1},
    {"CourierStd-Bold", 1},
    {"Courier,BoldItalic", 2},
    {"Courier-BoldOblique", 2},
    {"CourierBoldItalic", 2},
    {"CourierNew,BoldItalic", 2},
    {"CourierNew-BoldItalic", 2},
    {"CourierNewBoldItalic", 2},
    {"CourierNewPS-BoldItalicMT", 2},
    {"CourierStd-BoldOblique", 2},
    {"Courier,Italic", 3},
    {"Courier-Oblique", 3},
    {"CourierItalic", 3},
    {"CourierNew,Italic", 3},
    {"CourierNew-Italic", 3},
    {"CourierNewItalic", 3},
    {"CourierNewPS-ItalicMT", 3},
    {"CourierStd-Oblique", 3},
    {"Arial", 4},
    {"ArialMT", 4},
    {"Helvetica", 4},
    {"Arial,Bold", 5},
    {"Arial-Bold", 5},
    {"Arial-BoldMT", 5},
    {"ArialBold", 5},
    {"ArialMT,Bold", 5},
    {"ArialRoundedMTBold", 5},
    {"Helvetica,Bold", 5},
    {"Helvetica-Bold", 5},
    {"HelveticaBold", 5},
    {"Arial,BoldItalic", 6},
    {"Arial-BoldItalic", 6},
    {"Arial-BoldItalicMT", 6},
    {"ArialBoldItalic", 6},
    {"ArialMT,BoldItalic", 6},
    {"Helvetica,BoldItalic", 6},
    {"Helvetica-BoldItalic", 6},
    {"Helvetica-BoldOblique", 6},
    {"HelveticaBoldItalic", 6},
    {"Arial,Italic", 7},
    {"Arial-Italic", 7},
    {"Arial-ItalicMT", 7},
    {"ArialItalic", 7},
    {"ArialMT,Italic", 7},
    {"Helvetica,Italic", 7},
    {"Helvetica-Italic", 7},
    {"Helvetica-Oblique", 7},
    {"HelveticaItalic", 7},
    {"Times-Roman", 8},
    {"TimesNewRoman", 8},
    {"TimesNewRomanPS", 8},
    {"TimesNewRomanPSMT", 8},
    {"Times-Bold", 9},
    {"TimesBold", 9},
    {"TimesNewRoman,Bold", 9},
    {"TimesNewRoman-Bold", 9},
    {"TimesNewRomanBold", 9},
    {"TimesNewRomanPS-Bold", 9},
    {"TimesNewRomanPS-BoldMT", 9},
    {"TimesNewRomanPSMT,Bold", 9},
    {"Times-BoldItalic", 10},
    {"TimesBoldItalic", 10},
    {"TimesNewRoman,BoldItalic", 10},
    {"TimesNewRoman-BoldItalic", 10},
    {"TimesNewRomanBoldItalic", 10},
    {"TimesNewRomanPS-BoldItalic", 10},
    {"TimesNewRomanPS-BoldItalicMT", 10},
    {"TimesNewRomanPSMT,BoldItalic", 10},
    {"Times-Italic", 11},
    {"TimesItalic", 11},
    {"TimesNewRoman,Italic", 11},
    {"TimesNewRoman-Italic", 11},
    {"TimesNewRomanItalic", 11},
    {"TimesNewRomanPS-Italic", 11},
    {"TimesNewRomanPS-ItalicMT", 11},
    {"TimesNewRomanPSMT,Italic", 11},
    {"Symbol", 12},
    {"SymbolMT", 12},
    {"ZapfDingbats", 13},
};

// Built on the first call, which the language makes safe among threads, and never freed, so it
// stays usable while other static objects are destroyed. The keys are in lower case, so a query
// has to go through Lower too.
const absl::flat_hash_map<std::string, int>& AliasMap() {
  static const auto* m = [] {
    auto* out = new absl::flat_hash_map<std::string, int>();
    // emplace keeps the first entry if two spellings become equal in lower case.
    for (const auto& [name, index] : kAliases) out->emplace(Lower(name), index);
    return out;
  }();
  return *m;
}

}  // namespace

// The order is fixed by the indices in kAliases and by kFaceOfBase in StandardFace; moving a name
// means changing all three.
const std::array<std::string_view, 14> kStandardNames = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",     "Times-BoldItalic",      "Times-Italic",
    "Symbol",      "ZapfDingbats"};

std::optional<int> AliasIndex(std::string_view name) {
  const auto& m = AliasMap();
  auto it = m.find(Lower(name));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Aliases are not resolved here, so "Arial" gives kNoFace. "Arial-BoldMT" first becomes
// "Helvetica-Bold" in StandardName, which is base 5 and so face 1. Symbol and ZapfDingbats lie
// past the twelve names searched and give kNoFace as well.
Face StandardFace(std::string_view standard_name) {
  // Courier comes first among the standard names but the mono faces are 4-7.
  static constexpr Face kFaceOfBase[12] = {4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11};
  for (int base = 0; base < 12; ++base) {
    if (kStandardNames[base] == standard_name) return kFaceOfBase[base];
  }
  return kNoFace;
}

// A subset tag has to be removed first: "ABCDEF+Arial" would come out as "abcdef".
std::string Normalize(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != ' ' && c != '-' && c != ',') out.push_back(c);
  }
  // The position counts in the stripped text, so " +Foo" also starts with its '+' and is not cut.
  // Only the first '+' is looked at.
  if (size_t plus = out.find('+'); plus != std::string::npos && plus > 0) out.resize(plus);
  return Lower(out);
}

// The flag tells a standard name that comes back as it was, such as "Helvetica", from an unknown
// one.
std::pair<std::string, bool> StandardName(std::string_view name) {
  if (std::optional<int> i = AliasIndex(name)) return {std::string(kStandardNames[*i]), true};
  return {std::string(name), false};
}

// The result is a view into the caller's text and lives no longer than it. One tag is removed, not
// several in a row.
std::string_view RemoveSubsetPrefix(std::string_view name) {
  // The length test must come first, as reading index 6 of a shorter view is undefined.
  if (name.size() <= 6 || name[6] != '+') return name;
  for (size_t i = 0; i < 6; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return name;
  }
  // At least seven bytes are present here, so for "ABCDEF+" this is a valid empty view.
  return name.substr(7);
}

}  // namespace tavry::pdfrender::font::subst
