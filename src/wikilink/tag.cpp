#include "wikilink/tag.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "wikilink/internal/tag_body.h"

namespace tavry::wikilink {
namespace {

// Keeps the characters `keep` accepts (lower-cased when `lower`), and the combining marks directly
// after them (vowel signs, accents: a word of Devanagari or a decomposed "é" stays whole), writing
// one "-" for each run of others that stands between two kept ones.
template <typename Keep>
std::string Slug(std::string_view s, Keep keep, bool lower) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    // ASCII, most names, without decoding: no combining mark, lower case by subtraction.
    if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
      if (keep(b)) {
        if (gap && !out.empty()) out += '-';
        gap = false;
        out += static_cast<char>(lower && b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      } else {
        gap = true;
      }
      i++;
      continue;
    }
    base::DecodedRune d = base::DecodeRune(s, i);
    if (keep(d.rune) || (!gap && !out.empty() && base::IsMark(d.rune))) {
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

bool IsTagName(std::string_view s) {
  if (s.size() < 2 || s[0] != '#') return false;
  internal::TagBody body = internal::ReadTagBody(s, 1, s.size());
  return body.end == s.size() && internal::NamesTag(s.substr(1), body.letter);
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

std::string RenamedTag(std::string_view tag, std::string_view new_name, std::string_view current) {
  if (base::ToLower(new_name) == base::ToLower(current)) return std::string(tag);
  if (TagKey(tag) == TagKey(new_name)) return std::string(tag);
  // A hierarchical tag keeps its dots: "#tags.feature.lookup" becomes "#tags.feature.search".
  if (tag.find('.') != std::string_view::npos) {
    auto keep = [](char32_t r) {
      return r == '_' || r == '.' || base::IsLetter(r) || base::IsDecimalDigit(r);
    };
    if (std::string dotted = std::string("#").append(Slug(new_name, keep, false));
        IsTagName(dotted)) {
      return dotted;
    }
  }
  std::string renamed = TagFor(new_name);
  return renamed.empty() ? std::string(tag) : renamed;
}

std::string TitleOfTag(std::string_view tag) {
  std::string out(DropHash(tag));
  for (char& c : out) {
    if (c == '-') c = ' ';
  }
  return std::string(base::TrimSpace(out));
}

}  // namespace tavry::wikilink
