/*
 * Answers category questions and builds normalised strings through ICU, going from UTF-8 to UTF-16
 * and back. Each normaliser is fetched once and shared by later calls; an ICU failure throws
 * base::Panic, so callers have no error to check.
 */
#include "embed/internal/unicode_forms.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/panic.h"
#include "base/utf8.h"

namespace tavry::embed::internal {
namespace {

const icu::Normalizer2& NFDInstance() {
  // ICU owns the instance, so it is never deleted here. Initialisation is thread-safe, and if it
  // throws, the next call tries again.
  static const icu::Normalizer2* const nfd = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(err);
    if (U_FAILURE(err)) throw base::Panic("embed: ICU has no NFD data");
    return n;
  }();
  return *nfd;
}

const icu::Normalizer2& NFKCInstance() {
  static const icu::Normalizer2* const nfkc = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(err);
    if (U_FAILURE(err)) throw base::Panic("embed: ICU has no NFKC data");
    return n;
  }();
  return *nfkc;
}

icu::UnicodeString Normalized(const icu::Normalizer2& form, std::string_view s) {
  // fromUTF8 turns each invalid byte into U+FFFD, as the rest of the program reads them.
  icu::UnicodeString in =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Must start as success: ICU functions do nothing when handed a failed code.
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString out = form.normalize(in, err);
  if (U_FAILURE(err)) throw base::Panic("embed: ICU normalisation failed");
  return out;
}

}  // namespace

bool IsFormatChar(char32_t r) { return u_charType(static_cast<UChar32>(r)) == U_FORMAT_CHAR; }

bool IsNonspacingMark(char32_t r) {
  return u_charType(static_cast<UChar32>(r)) == U_NON_SPACING_MARK;
}

// The result stays decomposed: the Hangul syllable U+AC00 comes back as U+1100 U+1161.
std::string StripAccents(std::string_view s) {
  icu::UnicodeString decomposed = Normalized(NFDInstance(), s);
  std::string out;
  out.reserve(s.size());
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    // `i` counts UTF-16 units, so a code point above U+FFFF advances it by 2.
    i += U16_LENGTH(c);
    if (!IsNonspacingMark(static_cast<char32_t>(c)))
      base::AppendRune(out, static_cast<char32_t>(c));
  }
  return out;
}

std::string NFKC(std::string_view s) {
  std::string out;
  // toUTF8String appends, so `out` has to start empty.
  Normalized(NFKCInstance(), s).toUTF8String(out);
  return out;
}

}  // namespace tavry::embed::internal
