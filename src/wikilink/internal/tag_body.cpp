#include "wikilink/internal/tag_body.h"

#include <absl/strings/ascii.h>

#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::wikilink::internal {
namespace {

enum class TagChar { kNone, kOther, kLetter, kMark };

// ASCII is decided here so that the common tag never leaves this file.
TagChar Classify(char32_t r) {
  if (r < 0x80) {
    char32_t lower = r | 0x20;
    if (lower >= 'a' && lower <= 'z') return TagChar::kLetter;
    bool other = (r >= '0' && r <= '9') || r == '-' || r == '_';
    return other ? TagChar::kOther : TagChar::kNone;
  }
  if (base::IsLetter(r)) return TagChar::kLetter;
  if (base::IsMark(r)) return TagChar::kMark;
  return base::IsDecimalDigit(r) ? TagChar::kOther : TagChar::kNone;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A body that reads as a colour ("#bad", "#ff0000") is no tag; words spelled in hex letters
// ("#facade", "#deadbeef") still are.
bool HexColor(std::string_view body) {
  if (body.size() != 3 && body.size() != 6 && body.size() != 8) return false;
  bool digit = false;
  bool same = true;
  for (char c : body) {
    if (!IsHexDigit(c)) return false;
    digit = digit || (c >= '0' && c <= '9');
    same = same && absl::ascii_tolower(c) == absl::ascii_tolower(body[0]);
  }
  return body.size() == 3 || digit || same;
}

}  // namespace

TagBody ReadTagBody(std::string_view s, size_t from, size_t limit) {
  size_t end = from;
  int64_t runes = 0;
  bool letter = false;
  while (end < limit) {
    auto b = static_cast<unsigned char>(s[end]);
    base::DecodedRune d = b < 0x80 ? base::DecodedRune{b, 1} : base::DecodeRune(s, end);
    TagChar c = Classify(d.rune);
    // A dot between two tag characters joins the levels of a hierarchical tag ("#tags.feature",
    // as Dendron names its tag notes); one that ends a sentence ("#idea.") is no part of it.
    if (d.rune == '.' && end > from && end + 1 < limit) {
      const auto next = static_cast<unsigned char>(s[end + 1]);
      const TagChar after =
          next < 0x80 ? Classify(next) : Classify(base::DecodeRune(s, end + 1).rune);
      if (after == TagChar::kLetter || after == TagChar::kOther) c = TagChar::kOther;
    }
    // A combining mark (a vowel sign, an accent) continues a tag but does not begin one.
    if (c == TagChar::kNone || (c == TagChar::kMark && end == from)) break;
    letter = letter || c == TagChar::kLetter;
    end += d.width;
    runes++;
  }
  return TagBody{end, runes, letter};
}

bool NamesTag(std::string_view body, bool letter) {
  return !body.empty() && letter && !HexColor(body);
}

}  // namespace tavry::wikilink::internal
