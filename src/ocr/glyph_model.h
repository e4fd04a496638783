// A small recogniser for print in one monospaced face at a few known sizes: glyph templates cut
// from a sheet that shows the face's characters, matched shape for shape against the marks of
// each text line. It reads clean scans of such print (and the tests' scans) exactly; it is no
// general reader, which the on-device models are.
//
//   GlyphModel model = GlyphModel::FromSheet(sheet, layout);   // the sheet rendered at the scans'
//   dpi base::Result<std::vector<Line>> lines = RecognizeUpright(scan, model, {});
//
// Thread safety: const after FromSheet; any number of threads may read with it.
#ifndef TAVRY_OCR_GLYPH_MODEL_H_
#define TAVRY_OCR_GLYPH_MODEL_H_

#include <string>
#include <vector>

#include "ocr/model.h"

namespace tavry::ocr {

// One line of a sheet: characters of one size on a baseline (pixels), character k with its origin
// at x0 + 2 k times the size's advance, so that no two touch.
struct SheetLine {
  double baseline = 0;
  size_t size = 0;  // index into the sizes
  std::u32string chars;
};

struct SheetLayout {
  double x0 = 0;
  std::vector<SheetLine> lines;
  std::vector<double> advances;        // the face's advance at each size, in pixels
  std::vector<double> ems;             // each size's em, in pixels
  double ascent = 0.8, descent = 0.2;  // of the em: the characters' boxes reach this far
};

class GlyphModel : public LineModel {
 public:
  static GlyphModel FromSheet(const Gray& sheet, const SheetLayout& layout);

  const std::u32string& Charset() const override { return charset_; }
  base::Result<std::vector<Quad>> Detect(const Gray& image, const Params& params) const override;
  base::Result<std::vector<Line>> Recognize(const Gray& image, const std::vector<Quad>& lines,
                                            const Params& params) const override;

  size_t Templates() const { return glyphs_.size(); }

  struct Glyph {
    char32_t rune = 0;
    size_t size = 0;  // index into the layout's sizes
    int w = 0, h = 0;
    std::vector<uint8_t> ink;  // w × h, 1 for ink
    double dx = 0, dy = 0;     // the ink's top-left from the origin on the baseline
  };

 private:
  std::u32string charset_;
  std::vector<Glyph> glyphs_;
  std::vector<double> advances_, ems_;
  double ascent_ = 0.8, descent_ = 0.2;
};

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_GLYPH_MODEL_H_
