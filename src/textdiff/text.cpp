// Searching and comparing code-point texts, and converting them from and to UTF-8.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "base/utf8.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace internal {
namespace {

// Equal texts are compared a block at a time with memcmp, which is vectorised, and only the
// block that differs is walked code point by code point.
constexpr size_t kBlock = 64;

// Patterns up to this many code points are searched for whole.
constexpr size_t kKey = 16;

bool SameBlock(const char32_t* a, const char32_t* b, size_t n) {
  return std::memcmp(a, b, n * sizeof(char32_t)) == 0;
}

}  // namespace

bool Same(Text a, Text b) {
  return a.size() == b.size() && SameBlock(a.data(), b.data(), a.size());
}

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

// memmem over the bytes, skipping hits that do not start on a code point: linear time in all
// cases, but slow to set up for long patterns and slowed down by the zero bytes of UTF-32.
size_t FindBytes(Text text, Text pattern, size_t from) {
  const auto* base = reinterpret_cast<const char*>(text.data());
  const size_t end = text.size() * sizeof(char32_t);
  const size_t needle = pattern.size() * sizeof(char32_t);
  for (size_t at = from * sizeof(char32_t); at + needle <= end;) {
    const void* hit = memmem(base + at, end - at, pattern.data(), needle);
    if (hit == nullptr) return kNotFound;
    const size_t offset = static_cast<const char*>(hit) - base;
    if (offset % sizeof(char32_t) == 0) return offset / sizeof(char32_t);
    at = offset + 1;
  }
  return kNotFound;
}

// Candidates for a short pattern of m code points are the places where both its first and its
// last code point match. Each scan returns the first candidate in [at, end), or `end`; it reads
// up to t[end + m - 2]. The vector scans test a block of places at a time without branches.
using CandidateScan = size_t (*)(const char32_t* t, size_t at, size_t end, size_t m, char32_t first,
                                 char32_t last);

size_t ScanScalar(const char32_t* t, size_t at, size_t end, size_t m, char32_t first,
                  char32_t last) {
  while (at < end && !(t[at] == first && t[at + m - 1] == last)) at++;
  return at;
}

#ifdef __SSE2__
size_t ScanSse2(const char32_t* t, size_t at, size_t end, size_t m, char32_t first, char32_t last) {
  const __m128i firsts = _mm_set1_epi32(static_cast<int>(first));
  const __m128i lasts = _mm_set1_epi32(static_cast<int>(last));
  for (; at + 4 <= end; at += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + m - 1));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi32(a, firsts), _mm_cmpeq_epi32(b, lasts));
    if (const int hits = _mm_movemask_ps(_mm_castsi128_ps(both)); hits != 0) {
      return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
  }
  return ScanScalar(t, at, end, m, first, last);
}

// Twice the width where the processor has it (chosen when first needed), two blocks a step;
// searching is most of the work of placing patches and of the half-match shortcut.
__attribute__((target("avx2"))) int HitsAvx2(const char32_t* t, size_t at, size_t m, __m256i firsts,
                                             __m256i lasts) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + at + m - 1));
  const __m256i both =
      _mm256_and_si256(_mm256_cmpeq_epi32(a, firsts), _mm256_cmpeq_epi32(b, lasts));
  return _mm256_movemask_ps(_mm256_castsi256_ps(both));
}

__attribute__((target("avx2"))) size_t ScanAvx2(const char32_t* t, size_t at, size_t end, size_t m,
                                                char32_t first, char32_t last) {
  const __m256i firsts = _mm256_set1_epi32(static_cast<int>(first));
  const __m256i lasts = _mm256_set1_epi32(static_cast<int>(last));
  for (; at + 16 <= end; at += 16) {
    const auto hits = static_cast<unsigned>(HitsAvx2(t, at, m, firsts, lasts)) |
                      static_cast<unsigned>(HitsAvx2(t, at + 8, m, firsts, lasts)) << 8;
    if (hits != 0) return at + static_cast<size_t>(std::countr_zero(hits));
  }
  return ScanSse2(t, at, end, m, first, last);
}

CandidateScan PickScan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? ScanAvx2 : ScanSse2;
}
#else
CandidateScan PickScan() { return ScanScalar; }
#endif

size_t FindShort(Text text, Text pattern, size_t from) {
  static const CandidateScan scan = PickScan();
  const size_t m = pattern.size();
  if (text.size() < m || from > text.size() - m) return kNotFound;
  const size_t end = text.size() - m + 1;  // one past the last place the pattern fits
  for (size_t at = from;; at++) {
    at = scan(text.data(), at, end, m, pattern.front(), pattern.back());
    if (at == end) return kNotFound;
    if (m <= 2 || SameBlock(text.data() + at + 1, pattern.data() + 1, m - 2)) return at;
  }
}

// One code point: the C library's wide-character search is vectorised, and wchar_t is a 32-bit
// code unit on the platforms this builds for.
size_t FindOne(Text text, char32_t c, size_t from) {
  static_assert(sizeof(wchar_t) == sizeof(char32_t));
  const auto* start = reinterpret_cast<const wchar_t*>(text.data());
  const auto* hit = std::wmemchr(start + from, static_cast<wchar_t>(c), text.size() - from);
  return hit == nullptr ? kNotFound : static_cast<size_t>(hit - start);
}

size_t Find(Text text, Text pattern, size_t from) {
  if (from > text.size()) return kNotFound;
  if (pattern.empty()) return from;
  if (pattern.size() == 1) return FindOne(text, pattern.front(), from);
  if (pattern.size() <= kKey) return FindShort(text, pattern, from);
  // A long pattern is looked for by its first kKey code points, and each hit checked in full.
  // Should the checks add up to more than a few passes over the text (periodic texts), the
  // linear-time search takes over.
  const Text key = pattern.substr(0, kKey);
  size_t budget = 4 * (text.size() + pattern.size());
  for (size_t at = from;;) {
    at = FindShort(text, key, at);
    if (at == kNotFound || text.size() - at < pattern.size()) return kNotFound;
    const size_t same =
        CommonPrefix(text.substr(at + kKey, pattern.size() - kKey), pattern.substr(kKey));
    if (same == pattern.size() - kKey) return at;
    if (same > budget) return FindBytes(text, pattern, at + 1);
    budget -= same;
    at++;
  }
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
