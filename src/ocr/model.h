// Text recognition in pictures through a line-level model, which finds text lines and reads
// their characters itself; RecognizeUpright reads a grey picture upright or turned, whichever
// reads clearly better. The tensor-level reader of reader.h replaces it once page and picture
// text move onto that.
//
//   base::Result<std::vector<Line>> lines = RecognizeUpright(gray, model, Params{});
//   for (const Line& l : *lines) use(l.text, l.chars);   // boxes in the picture's pixels
//
// Thread safety: a LineModel is used by one thread at a time unless it says otherwise.
#ifndef TAVRY_OCR_MODEL_H_
#define TAVRY_OCR_MODEL_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "ocr/types.h"

namespace tavry::ocr {

// 8-bit grey, rows top to bottom, 0 black.
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width × height
};

class LineModel {
 public:
  virtual ~LineModel() = default;
  // The characters the model can read.
  virtual const std::u32string& Charset() const = 0;
  // Where the text lines of an upright picture lie. Errors: the model's.
  virtual base::Result<std::vector<Quad>> Detect(const Gray& image, const Params& params) const = 0;
  // The lines found by Detect, read; lines that read as nothing are left out. Errors: the model's.
  virtual base::Result<std::vector<Line>> Recognize(const Gray& image,
                                                    const std::vector<Quad>& lines,
                                                    const Params& params) const = 0;
};

// The lines of `image` read upright, or after turning it by 90, 180 or 270 degrees when that
// reading scores clearly better; every box in the pixels of `image` as given. Errors: the model's.
base::Result<std::vector<Line>> RecognizeUpright(const Gray& image, const LineModel& model,
                                                 const Params& params);

// `image` turned clockwise by quarter turns (0 to 3).
Gray Turn(const Gray& image, int quarters);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_MODEL_H_
