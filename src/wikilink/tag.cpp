#include "wikilink/tag.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "wikilink/internal/tags_in.h"

namespace tavry::wikilink {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// A body that reads as a colour ("#bad", "#ff0000") is no tag; words spelled in hex letters
// ("#facade", "#deadbeef") still are.
bool HexColor(std::string_view body) {
  if (body.size() != 3 && body.size() != 6 && body.size() != 8) return false;
  bool digit = false;
  bool same = true;
  for (char c : body) {
    if (!IsHexDigit(c)) return false;
    digit = digit || (c >= '0' && c <= '9');
    same = same && LowerASCII(c) == LowerASCII(body[0]);
  }
  return body.size() == 3 || digit || same;
}

// Keeps the characters `keep` accepts (lower-cased when `lower`), writing one "-" for each run of
// others that stands between two kept ones.
template <typename Keep>
std::string Slug(std::string_view s, Keep keep, bool lower) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    if (keep(d.rune)) {
      if (gap && !out.empty()) out += '-';
      gap = false;
      base::AppendRune(out, lower ? base::ToLowerRune(d.rune) : d.rune);
    } else {
      gap = true;
    }
    i += d.width;
  }
  return out;
}

std::string_view DropHash(std::string_view s) { return s.starts_with('#') ? s.substr(1) : s; }

}  // namespace

namespace internal {

bool IsTagRune(char32_t r) {
  return r == '-' || r == '_' || base::IsLetter(r) || base::IsDecimalDigit(r);
}

}  // namespace internal

bool IsTagName(std::string_view s) {
  if (s.size() < 2 || s[0] != '#') return false;
  std::string_view body = s.substr(1);
  bool letter = false;
  for (size_t i = 0; i < body.size();) {
    auto b = static_cast<unsigned char>(body[i]);
    base::DecodedRune d = b < 0x80 ? base::DecodedRune{b, 1} : base::DecodeRune(body, i);
    if (!internal::IsTagRune(d.rune)) return false;
    letter = letter || base::IsLetter(d.rune);
    i += d.width;
  }
  return letter && !HexColor(body);
}

std::string TagKey(std::string_view tag) {
  auto keep = [](char32_t r) { return base::IsLetter(r) || base::IsDecimalDigit(r); };
  return Slug(DropHash(tag), keep, true);
}

std::string TagFor(std::string_view text) {
  auto keep = [](char32_t r) { return r == '_' || base::IsLetter(r) || base::IsDecimalDigit(r); };
  std::string tag = std::string("#").append(Slug(text, keep, false));
  return IsTagName(tag) ? tag : "";
}

std::string TitleOfTag(std::string_view tag) {
  std::string out(DropHash(tag));
  for (char& c : out) {
    if (c == '-') c = ' ';
  }
  return std::string(base::TrimSpace(out));
}

}  // namespace tavry::wikilink
