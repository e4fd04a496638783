// Searching and comparing code-point texts, and converting them from and to UTF-8.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace internal {
namespace {

// Equal texts are compared a block at a time with memcmp, which is vectorised, and only the
// block that differs is walked code point by code point.
constexpr size_t kBlock = 64;

bool SameBlock(const char32_t* a, const char32_t* b, size_t n) {
  return std::memcmp(a, b, n * sizeof(char32_t)) == 0;
}

}  // namespace

size_t CommonPrefix(Text a, Text b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && SameBlock(a.data() + i, b.data() + i, kBlock)) i += kBlock;
  while (i < n && a[i] == b[i]) i++;
  return i;
}

size_t CommonSuffix(Text a, Text b) {
  const size_t n = std::min(a.size(), b.size());
  const size_t na = a.size(), nb = b.size();
  size_t i = 0;
  while (i + kBlock <= n &&
         SameBlock(a.data() + na - i - kBlock, b.data() + nb - i - kBlock, kBlock)) {
    i += kBlock;
  }
  while (i < n && a[na - 1 - i] == b[nb - 1 - i]) i++;
  return i;
}

// The overlap is the state a prefix automaton of `b` (Knuth-Morris-Pratt) ends in after reading
// the end of `a`: linear where a search for growing suffixes would be quadratic.
size_t CommonOverlap(Text a, Text b) {
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  a = a.substr(a.size() - n);
  b = b.substr(0, n);
  std::vector<size_t> border(n, 0);
  for (size_t i = 1, k = 0; i < n; i++) {
    while (k > 0 && b[i] != b[k]) k = border[k - 1];
    if (b[i] == b[k]) k++;
    border[i] = k;
  }
  size_t state = 0;
  for (char32_t c : a) {
    while (state > 0 && (state == n || b[state] != c)) state = border[state - 1];
    if (b[state] == c) state++;
  }
  return state;
}

size_t Find(Text text, Text pattern, size_t from) {
  if (from > text.size()) return kNotFound;
  if (pattern.empty()) return from;
  // memmem (two-way search) over the bytes; a hit that does not start on a code point is no hit.
  const auto* base = reinterpret_cast<const char*>(text.data());
  const size_t end = text.size() * sizeof(char32_t);
  const size_t needle = pattern.size() * sizeof(char32_t);
  for (size_t at = from * sizeof(char32_t); at + needle <= end;) {
    const void* hit = memmem(base + at, end - at, pattern.data(), needle);
    if (hit == nullptr) return kNotFound;
    size_t offset = static_cast<const char*>(hit) - base;
    if (offset % sizeof(char32_t) == 0) return offset / sizeof(char32_t);
    at = offset + 1;
  }
  return kNotFound;
}

size_t FindLast(Text text, Text pattern, size_t from) {
  if (from > text.size()) return kNotFound;
  size_t at = text.substr(from).rfind(pattern);
  return at == Text::npos ? kNotFound : from + at;
}

Text Slice(Text text, ptrdiff_t from, ptrdiff_t to) {
  const auto size = static_cast<ptrdiff_t>(text.size());
  from = std::clamp<ptrdiff_t>(from, 0, size);
  to = std::clamp<ptrdiff_t>(to, 0, size);
  if (to <= from) return {};
  return text.substr(from, to - from);
}

}  // namespace internal

Deadline DeadlineAfter(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) return std::nullopt;
  return Clock::now() + timeout;
}

std::u32string ToCodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    base::DecodedRune d = base::DecodeRune(utf8, i);
    out += d.rune;
    i += d.width;
  }
  return out;
}

std::string ToUTF8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) base::AppendRune(out, c);
  return out;
}

}  // namespace tavry::textdiff
