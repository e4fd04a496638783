#include "ocr/ctc.h"

#include <algorithm>
#include <numeric>

#include "base/utf8.h"

namespace tavry::ocr {

std::vector<std::string> LabelsFrom(std::string_view charset) {
  while (!charset.empty() && charset.back() == '\n') charset.remove_suffix(1);
  std::vector<std::string> labels{""};
  while (!charset.empty()) {
    const size_t end = charset.find('\n');
    labels.emplace_back(charset.substr(0, end));
    if (end == std::string_view::npos) break;
    charset.remove_prefix(end + 1);
  }
  labels.emplace_back(" ");
  return labels;
}

Decoding CtcDecode(std::span<const float> probs, int t, int c,
                   const std::vector<std::string>& labels) {
  Decoding d;
  double sum = 0;
  int prev = -1;
  for (int step = 0; step < t; ++step) {
    const float* row = &probs[static_cast<size_t>(step) * c];
    int k = 0;
    for (int j = 1; j < c; ++j) {
      if (row[j] > row[k]) k = j;
    }
    if (k != prev && k != 0 && static_cast<size_t>(k) < labels.size()) {
      d.texts.push_back(labels[static_cast<size_t>(k)]);
      d.steps.push_back(step);
      sum += row[k];
    }
    prev = k;
  }
  if (!d.texts.empty()) d.score = sum / static_cast<double>(d.texts.size());
  return d;
}

double StepColumns(int t, int padded, int valid, int w) {
  return (static_cast<double>(padded) / t) * w / valid;
}

std::vector<Char> CharBoxes(const Decoding& d, int t, int padded, int valid, int w, int h,
                            const Transform& transform) {
  std::vector<Char> chars;
  const size_t n = d.texts.size();
  if (n == 0) return chars;
  const double s = StepColumns(t, padded, valid, w);
  auto centre = [&](size_t j) { return (d.steps[j] + 0.5) * s; };
  const double dh = h;
  for (size_t j = 0; j < n; ++j) {
    const double c = centre(j);
    const double left = std::max(0.0, j == 0 ? c - s : (centre(j - 1) + c) / 2);
    const double right =
        std::min(static_cast<double>(w), j + 1 == n ? c + s : (c + centre(j + 1)) / 2);
    const Quad box{Apply(transform, {left, 0}), Apply(transform, {right, 0}),
                   Apply(transform, {right, dh}), Apply(transform, {left, dh})};
    const std::string& text = d.texts[j];
    for (size_t at = 0; at < text.size();) {
      const base::DecodedRune r = base::DecodeRune(text, at);
      at += r.width;
      chars.push_back({static_cast<int32_t>(r.rune), box});
    }
  }
  return chars;
}

std::vector<size_t> ByWidth(const std::vector<const Raster*>& strips) {
  std::vector<size_t> order(strips.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto ratio = [&](size_t i) { return static_cast<double>(strips[i]->w) / strips[i]->h; };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ratio(a) < ratio(b); });
  return order;
}

}  // namespace tavry::ocr
