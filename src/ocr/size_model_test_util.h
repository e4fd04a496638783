// A recogniser for tests that reads every picture as one line naming its size, "seen WxH", at
// every turn alike (so the upright reading stands), and counts the pictures it read.
#ifndef TAVRY_OCR_SIZE_MODEL_TEST_UTIL_H_
#define TAVRY_OCR_SIZE_MODEL_TEST_UTIL_H_

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ocr/model.h"

namespace tavry::ocr::testing {

class SizeModel : public LineModel {
 public:
  const std::u32string& Charset() const override { return charset_; }
  base::Result<std::vector<Quad>> Detect(const Gray& image, const Params&) const override {
    const double w = image.width, h = image.height;
    return std::vector<Quad>{{{{0, 0}, {w, 0}, {w, h}, {0, h}}}};
  }
  // RecognizeUpright reads each picture upright and at three turns: every fourth call ends one.
  base::Result<std::vector<Line>> Recognize(const Gray& image, const std::vector<Quad>& found,
                                            const Params&) const override {
    if (++calls_ % 4 == 0 && after_read) after_read();
    if (found.empty()) return std::vector<Line>{};
    const int w = std::min(image.width, image.height), h = std::max(image.width, image.height);
    Line line;
    line.score = 0.9;
    line.text = "seen " + std::to_string(w) + "x" + std::to_string(h);
    const double step = static_cast<double>(image.width) / static_cast<double>(line.text.size());
    for (size_t i = 0; i < line.text.size(); ++i) {
      const double x0 = step * static_cast<double>(i), x1 = x0 + step;
      line.chars.push_back({line.text[i], {{{x0, 0}, {x1, 0}, {x1, 1}, {x0, 1}}}});
    }
    line.box = found[0];
    return std::vector<Line>{line};
  }
  int Reads() const { return calls_ / 4; }

  // Called after each picture was read, on the reading thread.
  std::function<void()> after_read;

 private:
  std::u32string charset_ = U"0123456789enosx ";
  mutable std::atomic<int> calls_{0};
};

}  // namespace tavry::ocr::testing

#endif  // TAVRY_OCR_SIZE_MODEL_TEST_UTIL_H_
