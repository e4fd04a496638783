// Tensor-level models for tests: a detector whose text map is 1 on dark pixels, and a recogniser
// that spells a given text for every strip as one-hot CTC steps.
//
//   ScriptedModel model({"invoice"});
//   base::Result<std::vector<Line>> lines = RecognizeUpright(picture, model, params);
#ifndef TAVRY_OCR_SCRIPTED_MODEL_TEST_UTIL_H_
#define TAVRY_OCR_SCRIPTED_MODEL_TEST_UTIL_H_

#include <algorithm>
#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "ocr/ctc.h"
#include "ocr/reader.h"

namespace tavry::ocr::testing {

inline constexpr char kScriptedCharset[] =
    "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nq\nr\ns\nt\nu\nv\nw\nx\ny\nz\n"
    "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n.\n-\n";

// Dark: below the middle of the byte range in the detector's first plane.
class DarkDetector : public Model {
 public:
  std::string Charset() const override { return kScriptedCharset; }
  base::Result<std::vector<float>> Detect(std::span<const float> input, int h,
                                          int w) const override {
    ++detects_;
    if (on_detect) on_detect();
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<float> map(n);
    for (size_t i = 0; i < n; ++i) map[i] = input[i] < 0 ? 1.0f : 0.0f;
    return map;
  }
  base::Result<Recognized> Recognize(std::span<const float>, int, int, int) const override {
    return base::Error::New("no recogniser");
  }
  // The readings begun so far.
  int Detects() const { return detects_; }
  // Called as each reading begins, on the reading thread; set before the model is used.
  std::function<void()> on_detect;

 protected:
  mutable std::atomic<int> detects_{0};
};

// Strip k of a reading (counted in the order the strips are recognised) reads texts[k % size]
// with the confidence of that reading in `scores` (the last one for later readings); one step of
// the character and one blank a character, the rest blank. Characters outside the charset read as
// the space class. With `across_readings` the count of strips runs on from one reading to the
// next, so that pictures of one line each read the texts in turn.
class ScriptedModel : public DarkDetector {
 public:
  explicit ScriptedModel(std::vector<std::string> texts, std::vector<float> scores = {0.9f},
                         bool across_readings = false)
      : texts_(std::move(texts)), scores_(std::move(scores)), across_(across_readings) {}

  base::Result<Recognized> Recognize(std::span<const float>, int n, int, int w) const override {
    const int reading = std::max(0, detects_ - 1);
    if (reading != reading_) reading_ = reading, strips_ = across_ ? strips_ : 0;
    const float p = scores_[std::min(static_cast<size_t>(reading), scores_.size() - 1)];
    const std::vector<std::string> labels = LabelsFrom(kScriptedCharset);
    Recognized out;
    out.t = w / 8, out.c = static_cast<int>(labels.size());
    out.values.assign(static_cast<size_t>(n) * out.t * out.c, 0.0f);
    for (int s = 0; s < n; ++s) {
      float* strip = &out.values[static_cast<size_t>(s) * out.t * out.c];
      for (int t = 0; t < out.t; ++t) strip[static_cast<size_t>(t) * out.c] = p;
      const std::string& text = texts_[static_cast<size_t>(strips_++) % texts_.size()];
      int t = 0;
      for (size_t at = 0; at < text.size() && t < out.t; t += 2) {
        const base::DecodedRune r = base::DecodeRune(text, at);
        at += r.width;
        std::string label;
        base::AppendRune(label, r.rune);
        const auto it = std::find(labels.begin() + 1, labels.end(), label);
        const size_t k = it == labels.end() ? labels.size() - 1 : it - labels.begin();
        float* row = &strip[static_cast<size_t>(t) * out.c];
        row[0] = 0, row[k] = p;
      }
    }
    return out;
  }

 private:
  std::vector<std::string> texts_;
  std::vector<float> scores_;
  const bool across_;
  mutable int reading_ = -1, strips_ = 0;
};

}  // namespace tavry::ocr::testing

#endif  // TAVRY_OCR_SCRIPTED_MODEL_TEST_UTIL_H_
