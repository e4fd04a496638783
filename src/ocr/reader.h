// Reading the text lines of a picture: a detection model finds text regions, each is cut out as
// an upright strip and read by a recognition model, and RecognizeUpright reads the picture again
// turned when the first reading suggests it lies on its side or upside down.
//
//   base::Result<std::vector<Line>> lines = RecognizeUpright(picture, model, params);
//   for (const Line& l : *lines) show(l.text, l.chars);   // boxes in the picture's pixels
//
// Thread safety: the functions share nothing between calls; whether two calls may use one Model
// at once is the Model's to say.
#ifndef TAVRY_OCR_READER_H_
#define TAVRY_OCR_READER_H_

#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "ocr/raster.h"
#include "ocr/types.h"

namespace tavry::ocr {

// What the recogniser gives for n strips: n × t × c probabilities, class 0 the CTC blank.
struct Recognized {
  std::vector<float> values;
  int t = 0, c = 0;
};

// The detector and recogniser of a differentiable-binarisation / CTC model family, at the level
// of their tensors (float32, row-major; planes blue, green, red scaled by Normalized).
class Model {
 public:
  virtual ~Model() = default;
  // The recogniser's character list, one entry a line; class k reads entry k (from 1), the class
  // after the last entry a space.
  virtual std::string Charset() const = 0;
  // For an input of 1 × 3 × h × w, one text probability per pixel (h × w). Errors: the model's.
  virtual base::Result<std::vector<float>> Detect(std::span<const float> input, int h,
                                                  int w) const = 0;
  // For an input of n × 3 × h × w, per strip and step one probability per class. Errors: the
  // model's.
  virtual base::Result<Recognized> Recognize(std::span<const float> input, int n, int h,
                                             int w) const = 0;
};

// Pictures past this many pixels are refused before anything is allocated for them.
inline constexpr double kMaxPicturePixels = 40e6;
// The detector's input is raised towards a shorter side of this many pixels, the longer side
// never past params.max_side nor kMaxDetectSide.
inline constexpr int kDetectShortSide = 736;
inline constexpr int kMaxDetectSide = 4000;
// A turned reading replaces the one before when its quality is this many times greater.
inline constexpr double kTurnMargin = 1.25;

// The lines of the picture, read upright or turned, whichever reads clearly better, the pieces of
// a line joined (JoinPieces); every box in the picture's pixels as given. A picture without text
// gives no lines. Errors: "ocr: picture of %d×%d pixels is too large to read", and those of
// RecognizeAll at any turn.
base::Result<std::vector<Line>> RecognizeUpright(const Picture& picture, const Model& model,
                                                 const Params& params);

// One reading of the raster as it stands: every line found, empty or weak ones too, in reading
// order. Errors: "ocr: detect: %w", "ocr: detector returned %d values for %d×%d",
// "ocr: recognize: %w", "ocr: recognizer returned no classes",
// "ocr: recognizer returned %d values for %d strips of %d steps and %d classes".
base::Result<std::vector<Line>> RecognizeAll(const Raster& raster, const Model& model,
                                             const Params& params);

// The lines with text beyond white space and a score of at least params.text_score.
std::vector<Line> Kept(const std::vector<Line>& lines, const Params& params);

// The evidence of a reading: code points times score, over the lines read upright.
double Quality(const std::vector<Line>& lines);

// The counts of quarter turns (counter-clockwise) worth reading after this reading, in order.
std::vector<int> TurnsToTry(const std::vector<Line>& lines);

// The boxes of a reading of a raster turned n quarter turns, mapped back onto the w × h raster
// before turning; corners keep their order.
void Unturn(std::vector<Line>& lines, int n, int w, int h);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_READER_H_
