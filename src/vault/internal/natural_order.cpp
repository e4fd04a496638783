/*
 * Sorts nodes by name the way a reader expects, ignoring case and accents and ordering digit runs
 * by numeric value. Each name is folded once into a key, the keys are compared piece by piece, and
 * the raw name and then the path settle ties. The comparison itself folds nothing, so a caller
 * wanting case ignored must pass it folded text.
 */
#include "vault/internal/natural_order.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tavry::vault::internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

UChar32 NextRune(std::string_view s, size_t* i) {
  UChar32 c;
  int32_t at = static_cast<int32_t>(*i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  *i = static_cast<size_t>(at);
  return c < 0 ? 0xFFFD : c;
}

size_t DigitRun(std::string_view s, size_t i) {
  while (i < s.size() && IsDigit(s[i])) i++;
  return i;
}

}  // namespace

std::string FoldName(std::string_view name) {
  // Plain ASCII, as most names are, is its own decomposition and has no marks: lower-casing is
  // the whole fold, without the round trip through UTF-16.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(name);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  static const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  icu::UnicodeString decomposed;
  err = U_ZERO_ERROR;
  nfd->normalize(icu::UnicodeString::fromUTF8(
                     icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))),
                 decomposed, err);
  std::string out;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    UChar32 c = decomposed.char32At(i);
    // NFD has split an accented letter into base and mark, so dropping the mark turns "É" into
    // "e".
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    icu::UnicodeString(u_tolower(c)).toUTF8String(out);
  }
  return out;
}

int NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = DigitRun(a, i), je = DigitRun(b, j);
      size_t is = i, js = j;
      while (is < ie && a[is] == '0') is++;
      while (js < je && b[js] == '0') js++;
      std::string_view ra = a.substr(is, ie - is), rb = b.substr(js, je - js);
      // With leading zeros stripped, the longer run is the larger number, so "9" precedes "10"
      // without any conversion that a long run could overflow.
      if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
      if (int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
      // Equal values with different zero padding are decided here, before any later text is read:
      // "a7z" precedes "a07b".
      if (ie - i != je - j) return ie - i < je - j ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    UChar32 ca = NextRune(a, &i), cb = NextRune(b, &j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

void SortNodes(std::vector<Node>* nodes) {
  std::vector<std::pair<std::string, Node>> keyed;
  keyed.reserve(nodes->size());
  // std::move is only a cast here; the node is moved when the pair is built, after FoldName has
  // read its name.
  for (auto& n : *nodes) keyed.emplace_back(FoldName(n.name), std::move(n));
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
    if (int c = NaturalCompare(x.first, y.first); c != 0) return c < 0;
    // Names such as "Resume" and "résumé" share a key, so the raw bytes decide.
    if (x.second.name != y.second.name) return x.second.name < y.second.name;
    return x.second.rel_path < y.second.rel_path;
  });
  for (size_t k = 0; k < keyed.size(); k++) (*nodes)[k] = std::move(keyed[k].second);
}

}  // namespace tavry::vault::internal
