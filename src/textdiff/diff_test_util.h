// Helpers shared by this package's tests.
#ifndef TAVRY_TEXTDIFF_DIFF_TEST_UTIL_H_
#define TAVRY_TEXTDIFF_DIFF_TEST_UTIL_H_

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "textdiff/diff.h"

namespace tavry::textdiff {

inline void PrintTo(const Diff& d, std::ostream* os) {
  *os << "{" << static_cast<int>(d.op) << ", \"" << ToUTF8(d.text) << "\"}";
}

// "=ab|-c|+d" is {equal "ab"}, {delete "c"}, {insert "d"}; "" is no operation.
inline Diffs Script(std::string_view s) {
  Diffs diffs;
  while (!s.empty()) {
    const size_t bar = s.find('|');
    const std::string_view part = s.substr(0, bar);
    const Op op = part[0] == '=' ? Op::kEqual : part[0] == '-' ? Op::kDelete : Op::kInsert;
    diffs.push_back({op, ToCodePoints(part.substr(1))});
    s = bar == std::string_view::npos ? std::string_view() : s.substr(bar + 1);
  }
  return diffs;
}

// Random texts from a small alphabet, so that pairs share a lot, with line breaks and code
// points beyond the Basic Multilingual Plane.
class RandomTexts {
 public:
  explicit RandomTexts(uint32_t seed) : rng_(seed) {}

  std::u32string Make(size_t n) {
    static constexpr std::u32string_view kAlphabet = U"ab c\n😀é\u0301漢.";
    std::u32string s;
    for (size_t i = 0; i < n; i++) s += kAlphabet[rng_() % kAlphabet.size()];
    return s;
  }

  // `s` with `edits` random replacements of up to 7 code points by up to 7 others.
  std::u32string Edit(std::u32string s, int edits) {
    for (int i = 0; i < edits; i++) {
      const size_t at = rng_() % (s.size() + 1);
      s.replace(at, std::min<size_t>(rng_() % 8, s.size() - at), Make(rng_() % 8));
    }
    return s;
  }

  size_t Below(size_t n) { return rng_() % n; }

 private:
  std::mt19937 rng_;
};

}  // namespace tavry::textdiff

#endif  // TAVRY_TEXTDIFF_DIFF_TEST_UTIL_H_
