#include "ocr/word_gaps.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tavry::ocr {
namespace {

// Paper and ink must differ by this many grey levels before columns are told apart.
constexpr int kMinContrast = 48;
// Rows this share of the strip's height from either edge are left out: a strip cut with a
// margin reaches into the lines above and below.
constexpr double kBandMargin = 0.15;

bool IsSpace(const std::string& label) { return label == " "; }

// Whether a space may go between the two labels: neither is one, and the gap is not the one
// before a closing mark or after an opening one, which print sets narrow but no space fills.
bool SpaceFits(const std::string& before, const std::string& after) {
  if (IsSpace(before) || IsSpace(after)) return false;
  constexpr std::string_view kClosing = ".,;:!?)]}", kOpening = "([{";
  return !(after.size() == 1 && kClosing.find(after[0]) != std::string_view::npos) &&
         !(before.size() == 1 && kOpening.find(before[0]) != std::string_view::npos);
}

double Median(std::vector<double> v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Per column, whether some pixel of the strip's middle band is darker than halfway between
// paper and ink; empty when the band shows no contrast.
std::vector<bool> InkColumns(const Raster& strip) {
  const int top = static_cast<int>(strip.h * kBandMargin);
  const int bottom = std::max(top + 1, static_cast<int>(strip.h * (1 - kBandMargin)));
  std::vector<uint8_t> grey;
  grey.reserve(static_cast<size_t>(strip.w) * (bottom - top));
  std::array<size_t, 256> counts{};
  for (int y = top; y < bottom && y < strip.h; ++y) {
    for (int x = 0; x < strip.w; ++x) {
      const uint8_t* p = strip.At(x, y);
      const auto g = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      grey.push_back(g);
      ++counts[g];
    }
  }
  // The darkest and lightest twentieth of the band stand for ink and paper.
  auto level = [&](double share) {
    const auto want = static_cast<size_t>(share * static_cast<double>(grey.size()));
    size_t seen = 0;
    for (size_t g = 0; g < counts.size(); ++g) {
      seen += counts[g];
      if (seen > want) return static_cast<int>(g);
    }
    return 255;
  };
  const int ink = level(0.05), paper = level(0.95);
  if (paper - ink < kMinContrast) return {};
  const int cut = paper - (paper - ink) / 4;
  std::vector<bool> columns(static_cast<size_t>(strip.w), false);
  for (size_t i = 0; i < grey.size(); ++i) {
    if (grey[i] < cut) columns[i % static_cast<size_t>(strip.w)] = true;
  }
  return columns;
}

}  // namespace

void AddWordGaps(Decoding& d, const Raster& strip, double step_columns) {
  const size_t n = d.texts.size();
  if (n < 3 || strip.w < 1 || strip.h < 1) return;
  std::vector<double> centres(n), pitches;
  for (size_t j = 0; j < n; ++j) centres[j] = (d.steps[j] + 0.5) * step_columns;
  for (size_t j = 0; j + 1 < n; ++j) {
    if (!IsSpace(d.texts[j]) && !IsSpace(d.texts[j + 1])) {
      pitches.push_back(centres[j + 1] - centres[j]);
    }
  }
  if (pitches.size() < 2) return;
  const double least = kWordGapShare * Median(pitches);
  const std::vector<bool> ink = InkColumns(strip);
  if (ink.empty()) return;
  std::vector<bool> after(n, false);
  const auto first = std::find(ink.begin(), ink.end(), true);
  const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
  for (auto at = first; at < last;) {
    const auto run = std::find(at, last, false);
    if (run == last) break;
    const auto end = std::find(run, last, true);
    const double a = static_cast<double>(run - ink.begin()),
                 b = static_cast<double>(end - ink.begin());
    at = end;
    if (b - a < least) continue;
    const double mid = (a + b) / 2;
    const auto right = std::upper_bound(centres.begin(), centres.end(), mid);
    if (right == centres.begin() || right == centres.end()) continue;
    const size_t j = static_cast<size_t>(right - centres.begin()) - 1;
    if (SpaceFits(d.texts[j], d.texts[j + 1])) after[j] = true;
  }
  Decoding spaced{{}, {}, d.score};
  for (size_t j = 0; j < n; ++j) {
    spaced.texts.push_back(std::move(d.texts[j]));
    spaced.steps.push_back(d.steps[j]);
    if (after[j]) {
      spaced.texts.emplace_back(" ");
      spaced.steps.push_back((d.steps[j] + d.steps[j + 1]) / 2);
    }
  }
  d = std::move(spaced);
}

}  // namespace tavry::ocr
