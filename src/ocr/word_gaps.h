// Spaces the recogniser left out. Small print often comes back with its words run together, while
// the strip still shows the gaps: a run of columns without ink between two decoded characters,
// wider than a share of the line's median character pitch, is a space between them.
//
//   Decoding d = CtcDecode(probs, t, c, labels);
//   AddWordGaps(d, strip.raster, columns_per_step);   // before CharBoxes
#ifndef TAVRY_OCR_WORD_GAPS_H_
#define TAVRY_OCR_WORD_GAPS_H_

#include "ocr/ctc.h"
#include "ocr/raster.h"

namespace tavry::ocr {

// A blank run at least this share of the median pitch between character centres is a word gap.
inline constexpr double kWordGapShare = 0.45;

// Inserts a " " label (at the step halfway between its neighbours) wherever a word gap of `strip`
// falls between two decoded labels, unless one of them is a space already, a closing mark follows
// the gap or an opening one precedes it. `step_columns` is the strip columns one time step
// covers. A line of fewer than three characters, or a strip with too little contrast to tell ink
// from paper, is left as it is.
void AddWordGaps(Decoding& d, const Raster& strip, double step_columns);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_WORD_GAPS_H_
