// Pages of known text for tests that read with the real models: rendered by ImageMagick's
// `convert` in a font file, at a size and resolution, optionally with noise, turned and stored as
// JPEG, then decoded to grey as the reader receives it. Also where the build put the models.
//
//   RenderedPage page = RenderPage(dir, {.lines = {"Invoice 2024-03"}, .font = kDejaVuSans});
//   ocr::Picture pic = page.Picture();
//
// Thread safety: each call works in the folder it is given.
#ifndef TAVRY_OCR_ONNXOCR_RENDERED_TEST_UTIL_H_
#define TAVRY_OCR_ONNXOCR_RENDERED_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/raster.h"
#include "ocr/types.h"

namespace tavry::ocr::onnxocr::testing {

inline constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr char kDejaVuSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline constexpr char kLiberationSans[] =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline constexpr char kLiberationSerif[] =
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// The folder of the converted models ("det.ort", "rec.ort" and the small odd ones); empty when the
// build found no models to convert.
std::string ModelsDir();
// ONNX Runtime's library the tests open the models with.
std::string OrtLibrary();

// The parameters the program reads pages and pictures with.
inline constexpr Params kProgramParams{.max_side = 2000,
                                       .thresh = 0.3,
                                       .box_thresh = 0.5,
                                       .unclip_ratio = 1.6,
                                       .text_score = 0.5,
                                       .rec_height = 48,
                                       .rec_batch = 6,
                                       .crop_from_original = true};

struct PageSpec {
  std::vector<std::string> lines;
  std::string font = kDejaVuSans;
  double points = 12;
  int dpi = 200;
  // The page the text sits on at its top-left margin, in inches; 0: the text's own size.
  double page_width = 0, page_height = 0;
  double noise = 0;  // ImageMagick's attenuation of Gaussian noise; 0: none
  int turn = 0;      // degrees clockwise: 0, 90, 180 or 270
  int quality = 85;  // JPEG quality
};

struct RenderedPage {
  std::string jpeg_path;
  int width = 0, height = 0;
  std::vector<uint8_t> gray;  // width × height, rows top to bottom

  ocr::Picture Picture() const;
};

// Renders the page into `dir` as "<name>.jpg"; nothing when a tool failed.
std::optional<RenderedPage> RenderPage(const std::string& dir, const std::string& name,
                                       const PageSpec& spec);

// The grey pixels of a binary PGM ("P5", 8 bits); nothing when the file is not one.
std::optional<RenderedPage> ReadPgm(const std::string& path);

// Runs the program with its arguments (no shell), standard output into `out` when given; its exit
// status, -1 when it could not start.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// The character error rate of `got` against `want`: the Levenshtein distance between their code
// points, white space runs counted as one space and the ends trimmed (without `spaces`, white
// space left out), over the code points of `want`.
double CharErrorRate(const std::string& want, const std::string& got, bool spaces = true);

// The word error rate of `got` against `want`: the Levenshtein distance between their words (runs
// of code points between white space), over the words of `want`.
double WordErrorRate(const std::string& want, const std::string& got);

}  // namespace tavry::ocr::onnxocr::testing

#endif  // TAVRY_OCR_ONNXOCR_RENDERED_TEST_UTIL_H_
