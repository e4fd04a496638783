// Recognition decoding: the recogniser's per-step class probabilities turned into text by greedy
// CTC decoding (class 0 the blank), one box per character, and the order strips are batched in.
//
//   std::vector<std::string> labels = LabelsFrom(model.Charset());
//   Decoding d = CtcDecode(probs, t, c, labels);
//   std::vector<Char> chars = CharBoxes(d, t, padded, valid, strip.w, strip.h, transform);
#ifndef TAVRY_OCR_CTC_H_
#define TAVRY_OCR_CTC_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/raster.h"
#include "ocr/types.h"
#include "ocr/warp.h"

namespace tavry::ocr {

// The blank "", the entries of a character list given one a line (line feeds at its end
// ignored), then " ".
std::vector<std::string> LabelsFrom(std::string_view charset);

struct Decoding {
  std::vector<std::string> texts;  // the labels kept
  std::vector<int> steps;          // the step each was kept at
  double score = 0;                // mean probability of the kept labels, 0 when none
};

// Greedy decoding of t × c probabilities in step-major order: the best class per step (the
// lowest on ties), repeats merged, blanks and classes past the labels dropped.
// REQUIRES: probs.size() ≥ t × c.
Decoding CtcDecode(std::span<const float> probs, int t, int c,
                   const std::vector<std::string>& labels);

// The strip columns one of t time steps covers, for an input `padded` wide of which the strip
// filled `valid` columns, the strip being w wide.
double StepColumns(int t, int padded, int valid, int w);

// One character per code point of each kept label, boxed by the strip columns its step covers,
// through `transform` into picture coordinates. `padded` is the input's width, `valid` the
// columns the strip filled, w × h the strip's size.
std::vector<Char> CharBoxes(const Decoding& d, int t, int padded, int valid, int w, int h,
                            const Transform& transform);

// Strip indices by width-to-height ratio, smallest first, equal ratios in their order.
std::vector<size_t> ByWidth(const std::vector<const Raster*>& strips);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_CTC_H_
