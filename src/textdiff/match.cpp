// Fuzzy matching: where in a text a short pattern most likely is, near an expected place.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/panic.h"
#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

using Mask = uint64_t;

// How far past the expected place an exact match can be and still score within the threshold.
constexpr auto kMatchReach = static_cast<size_t>(kMatchThreshold * kMatchDistance);

// For each code point, the bits of the pattern positions that hold it (the first position is the
// highest bit).
class Alphabet {
 public:
  explicit Alphabet(Text pattern) {
    for (size_t i = 0; i < pattern.size(); i++) {
      const Mask bit = Mask{1} << (pattern.size() - i - 1);
      const char32_t c = pattern[i];
      if (c < ascii_.size()) {
        ascii_[c] |= bit;
        continue;
      }
      auto known =
          std::find_if(other_.begin(), other_.end(), [&](auto& e) { return e.first == c; });
      if (known == other_.end()) {
        other_.emplace_back(c, bit);
      } else {
        known->second |= bit;
      }
    }
  }

  Mask operator[](char32_t c) const {
    if (c < ascii_.size()) return ascii_[c];
    for (const auto& [code, mask] : other_) {
      if (code == c) return mask;
    }
    return 0;
  }

 private:
  std::array<Mask, 128> ascii_{};
  std::vector<std::pair<char32_t, Mask>> other_;
};

// Bitap (Wu and Manber): for d = 0, 1, ... errors, rd[j] has bit i set when the first i + 1
// code points of the pattern match, with at most d errors, the text ending at j - 1. A match
// scores its share of errors plus its distance from `loc` in units of kMatchDistance; the best
// score at or under the threshold wins, and the threshold tightens as matches are found.
ptrdiff_t Bitap(Text text, Text pattern, ptrdiff_t loc) {
  const Alphabet alphabet(pattern);
  const auto pattern_size = static_cast<ptrdiff_t>(pattern.size());
  const auto text_size = static_cast<ptrdiff_t>(text.size());
  auto score = [&](ptrdiff_t errors, ptrdiff_t x) {
    return static_cast<double>(errors) / static_cast<double>(pattern_size) +
           static_cast<double>(std::abs(loc - x)) / static_cast<double>(kMatchDistance);
  };

  // The nearest exact match after `loc` sets the bar for the fuzzy ones. Only one within
  // kMatchThreshold * kMatchDistance of `loc` can lower it, so the search stops there. (The
  // Python library also looks for the last exact match past `loc + pattern_size`; that one is
  // never nearer than the first, so it never lowers the bar and is not looked for.)
  double threshold = kMatchThreshold;
  const auto reach = static_cast<size_t>(loc) + kMatchReach + pattern.size();
  if (size_t at = Find(text.substr(0, std::min(reach, text.size())), pattern, loc);
      at != kNotFound) {
    threshold = std::min(score(0, static_cast<ptrdiff_t>(at)), threshold);
  }

  const Mask match_mask = Mask{1} << (pattern_size - 1);
  ptrdiff_t best = -1;
  ptrdiff_t bin_max = pattern_size + text_size;
  std::vector<Mask> rd, last_rd;
  ptrdiff_t base = 0;
  for (ptrdiff_t d = 0; d < pattern_size; d++) {
    // Binary search for how far from `loc` a match with d errors can still score under the bar.
    ptrdiff_t bin_min = 0, bin_mid = bin_max;
    while (bin_min < bin_mid) {
      if (score(d, loc + bin_mid) <= threshold) {
        bin_min = bin_mid;
      } else {
        bin_max = bin_mid;
      }
      bin_mid = (bin_max - bin_min) / 2 + bin_min;
    }
    bin_max = bin_mid;
    const ptrdiff_t start = std::max<ptrdiff_t>(1, loc - bin_mid + 1);
    const ptrdiff_t finish = std::min(loc + bin_mid, text_size) + pattern_size;

    // The window [start, finish + 1] only shrinks as d grows, so rd and last_rd are indexed
    // from the first window's start and only ever hold windows, not the whole text.
    if (d == 0) base = start;
    rd.assign(static_cast<size_t>(finish + 2 - base), 0);
    rd[finish + 1 - base] = (Mask{1} << d) - 1;
    for (ptrdiff_t j = finish; j >= start; j--) {
      const Mask char_match = j - 1 < text_size ? alphabet[text[j - 1]] : 0;
      const ptrdiff_t i = j - base;
      rd[i] = ((rd[i + 1] << 1) | 1) & char_match;
      if (d > 0) rd[i] |= (((last_rd[i + 1] | last_rd[i]) << 1) | 1) | last_rd[i + 1];
      if ((rd[i] & match_mask) == 0) continue;
      if (const double s = score(d, j - 1); s <= threshold) {
        threshold = s;
        best = j - 1;
        // Left of `loc` every further position is only further away.
        if (best <= loc) break;
      }
    }
    // No match with one more error can beat the best one so far.
    if (score(d + 1, loc) > threshold) break;
    std::swap(rd, last_rd);
  }
  return best;
}

}  // namespace

ptrdiff_t MatchMain(Text text, Text pattern, ptrdiff_t loc) {
  if (pattern.size() > kMatchMaxBits) throw base::Panic("textdiff: match pattern too long");
  loc = std::clamp<ptrdiff_t>(loc, 0, static_cast<ptrdiff_t>(text.size()));
  if (text == pattern) return 0;
  if (text.empty()) return -1;
  if (text.substr(static_cast<size_t>(loc), pattern.size()) == pattern) return loc;
  return Bitap(text, pattern, loc);
}

}  // namespace tavry::textdiff::internal
