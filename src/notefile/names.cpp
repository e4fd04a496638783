// Names made from titles and paths.
#include <unicode/uchar.h>

#include "base/path.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "notefile/notefile.h"

namespace tavry::notefile {
namespace {

// Characters that some file system or the link syntax cannot hold in a name. Control characters go
// too: a NUL would silently cut the path at the system call, and the others are invisible.
bool DroppedFromName(char32_t r, size_t width) {
  if (width == 1 && r == base::kRuneError) return false;  // an invalid byte stays
  switch (r) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return u_charType(static_cast<UChar32>(r)) == U_CONTROL_CHAR;
  }
}

// Trims white space and dots from both ends until neither end has either: a name that starts
// with a space or ends with one (". a .") is hard to see and some file systems refuse it.
std::string_view TrimSpaceAndDots(std::string_view s) {
  for (size_t before = s.size() + 1; s.size() != before;) {
    before = s.size();
    s = base::TrimSpace(s);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  }
  return s;
}

// The longest prefix of `s` of at most `max` bytes that ends at a code point boundary.
std::string_view CutAt(std::string_view s, size_t max) {
  size_t end = 0;
  while (end < s.size()) {
    size_t width = base::DecodeRune(s, end).width;
    if (end + width > max) break;
    end += width;
  }
  return s.substr(0, end);
}

// The title without the characters a name cannot hold; with `mark_invalid`, each invalid byte
// written as U+FFFD.
std::string KeptForName(std::string_view title, bool mark_invalid) {
  std::string kept;
  kept.reserve(title.size());
  for (size_t i = 0; i < title.size();) {
    base::DecodedRune d = base::DecodeRune(title, i);
    if (mark_invalid && d.width == 1 && d.rune == base::kRuneError) {
      base::AppendRune(kept, base::kRuneError);
    } else if (!DroppedFromName(d.rune, d.width)) {
      kept.append(title.substr(i, d.width));
    }
    i += d.width;
  }
  return kept;
}

bool HoldsDropped(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    if (DroppedFromName(d.rune, d.width)) return true;
    i += d.width;
  }
  return false;
}

}  // namespace

std::string NameForTitle(std::string_view title) {
  std::string kept = KeptForName(title, false);
  // Invalid bytes stay as they are, unless removing a character between two of them joined them
  // into one that a name cannot hold ("\xC2*\x8D" would leave the control character U+008D).
  if (HoldsDropped(kept)) kept = KeptForName(title, true);
  std::string_view name = TrimSpaceAndDots(kept);
  constexpr size_t kMaxStem = kMaxNameBytes - kMaxNoteExtBytes;
  if (name.size() > kMaxStem) name = TrimSpaceAndDots(CutAt(name, kMaxStem));
  if (name.empty()) return "Untitled";
  return std::string(name);
}

std::string BaseName(std::string_view path) {
  std::string base = base::BasePath(path);
  base.resize(base.size() - Ext(base).size());
  return base;
}

std::vector<std::string> LinkSegments(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    std::string_view part = path.substr(start, last ? std::string_view::npos : slash - start);
    if (!part.empty()) {
      if (last) part.remove_suffix(Ext(part).size());
      segments.emplace_back(part);
    }
    if (last) return segments;
    start = slash + 1;
  }
}

}  // namespace tavry::notefile
