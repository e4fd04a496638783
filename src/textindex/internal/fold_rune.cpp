/*
 * Folds single code points to lower-case compatibility form, tells which ones belong to a term,
 * and brings whole texts to NFC, using ICU's shared normalizers. FoldRune settles ASCII and runes
 * that are their own NFKC form directly; the others are normalized first and each resulting rune
 * is then lowered. Missing ICU data raises a panic, while a failure on a particular input falls
 * back to that input.
 */
#include "textindex/internal/fold_rune.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "base/panic.h"
#include "base/unicode_class.h"

namespace tavry::textindex::internal {
namespace {

// The first call sets up both normalizers whichever one is asked for, and static initialization
// makes that thread-safe. ICU owns the instances, so they are not deleted here.
const icu::Normalizer2& Instance(bool compat) {
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) throw base::Panic("textindex: ICU has no NFC data");
    return n;
  }();
  static const icu::Normalizer2* const nfkc = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(err);
    if (U_FAILURE(err)) throw base::Panic("textindex: ICU has no NFKC data");
    return n;
  }();
  return compat ? *nfkc : *nfc;
}

// The Latin runes from U+00C0 to U+024F are their own NFKC form except these, which have
// compatibility decompositions (ĳ, ŀ, ŉ, ſ, the DŽ, LJ, NJ and DZ digraphs).
bool LatinWithCompatForm(char32_t r) {
  return r == 0x132 || r == 0x133 || r == 0x13F || r == 0x140 || r == 0x149 || r == 0x17F ||
         (r >= 0x1C4 && r <= 0x1CC) || (r >= 0x1F1 && r <= 0x1F3);
}

// Appends one or two runes without a bounds check, so the caller must leave room for two. Sharp s
// in either case becomes "ss", and final sigma becomes the ordinary small sigma so that both forms
// compare equal.
void EmitLower(char32_t r, FoldedRunes& out) {
  if (r == 0xDF || r == 0x1E9E) {
    out.runes[out.count++] = U's';
    out.runes[out.count++] = U's';
    return;
  }
  out.runes[out.count++] = r == 0x3C2 ? char32_t{0x3C3} : base::ToLowerRune(r);
}

// A "maybe" answer counts as no and sends the rune through full normalization.
bool AloneIsNFKC(char32_t r) {
  return u_getIntPropertyValue(static_cast<UChar32>(r), UCHAR_NFKC_QUICK_CHECK) == UNORM_YES;
}

}  // namespace

FoldedRunes FoldRune(char32_t r) {
  FoldedRunes out;
  if (r < 0x80) {
    out.runes[out.count++] = (r >= U'A' && r <= U'Z') ? r + 32 : r;
    return out;
  }
  // The range test spares common Latin letters the property lookup. U+00E9 ends here, whereas
  // U+0132 goes on, normalizes to "IJ" and folds to "ij".
  if ((r >= 0xC0 && r <= 0x24F && !LatinWithCompatForm(r)) || AloneIsNFKC(r)) {
    EmitLower(r, out);
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString norm =
      Instance(true).normalize(icu::UnicodeString(static_cast<UChar32>(r)), err);
  if (U_FAILURE(err)) {
    EmitLower(r, out);
    return out;
  }
  // Stops unless two places are free, because one step may write two runes.
  for (int32_t i = 0; i < norm.length() && out.count + 2 <= kMaxFoldedRunes;) {
    UChar32 c = norm.char32At(i);
    EmitLower(static_cast<char32_t>(c), out);
    // Advances by UTF-16 units: two for a code point above U+FFFF, otherwise one.
    i += U16_LENGTH(c);
  }
  return out;
}

bool IsWordRune(char32_t r) {
  if (r < 0x80) {
    return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9');
  }
  if (base::IsLetter(r) || base::IsDecimalDigit(r)) return true;
  int8_t type = u_charType(static_cast<UChar32>(r));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

std::string NormalizeNFC(std::string_view s) {
  // ICU measures text in 32-bit lengths; a text past that is folded as it stands.
  if (s.size() > static_cast<size_t>(INT32_MAX)) return std::string(s);
  const icu::Normalizer2& nfc = Instance(false);
  icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  UErrorCode err = U_ZERO_ERROR;
  if (nfc.isNormalizedUTF8(piece, err) && U_SUCCESS(err)) return std::string(s);
  // ICU calls return at once when handed a failing code, so an error from the check above must be
  // cleared before normalizing.
  err = U_ZERO_ERROR;
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  nfc.normalizeUTF8(0, piece, sink, nullptr, err);
  if (U_FAILURE(err)) return std::string(s);
  return out;
}

bool IsASCII(std::string_view s) {
  // Read as unsigned because plain char may be signed, and bytes from 0x80 up would then be
  // negative and pass the test.
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace tavry::textindex::internal
