// A recogniser for tests that reads the same lines off a picture at one turn (upright unless told
// otherwise) and nothing at the others.
#ifndef TAVRY_OCR_FIXED_MODEL_TEST_UTIL_H_
#define TAVRY_OCR_FIXED_MODEL_TEST_UTIL_H_

#include <string>
#include <utility>
#include <vector>

#include "ocr/model.h"

namespace tavry::ocr::testing {

// A line of one character a box: each given as its rune and pixel box x0, y0, x1, y1.
struct Box {
  char32_t rune;
  double x0, y0, x1, y1;
};

inline Line LineOf(const std::vector<Box>& chars) {
  Line l;
  l.score = 0.9;
  for (const Box& b : chars) {
    l.text.push_back(static_cast<char>(b.rune));
    l.chars.push_back(
        {static_cast<int32_t>(b.rune), {{{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}}}});
  }
  return l;
}

class FixedModel : public LineModel {
 public:
  explicit FixedModel(std::vector<Line> lines, int reads_at_turn = 0)
      : lines_(std::move(lines)), turn_(reads_at_turn) {}

  const std::u32string& Charset() const override { return charset_; }
  // RecognizeUpright reads the picture upright, then turned once, twice and three times.
  base::Result<std::vector<Quad>> Detect(const Gray&, const Params&) const override {
    return std::vector<Quad>(calls_++ % 4 == turn_ ? lines_.size() : 0);
  }
  base::Result<std::vector<Line>> Recognize(const Gray&, const std::vector<Quad>& found,
                                            const Params&) const override {
    if (found.empty()) return std::vector<Line>{};
    return lines_;
  }

 private:
  std::vector<Line> lines_;
  int turn_;
  std::u32string charset_ = U"abcdefghijklmnopqrstuvwxyz";
  mutable int calls_ = 0;
};

}  // namespace tavry::ocr::testing

#endif  // TAVRY_OCR_FIXED_MODEL_TEST_UTIL_H_
