// The text reader's two models on ONNX Runtime: the detector, which gives one text probability
// per pixel, and the recogniser, which gives per strip and time step one probability per class.
// The recogniser file carries its character list in its metadata ("character"), so the model files
// alone decide which characters can be read.
//
//   auto m = Model::Open(OrtLibraryPath(), "det.ort", "rec.ort", 2);
//   if (!m.ok()) return m.error();                     // "onnxocr: detector: ..." and the like
//   auto lines = ocr::RecognizeUpright(picture, **m, params);
//   (void)(*m)->Close();
//
// Thread safety: Detect, Recognize and Charset may run from any number of threads at once (each
// holds mu_ shared); Close takes mu_ exclusively, so it waits for running calls, and later calls
// fail with ErrClosed.
#ifndef TAVRY_OCR_ONNXOCR_MODEL_H_
#define TAVRY_OCR_ONNXOCR_MODEL_H_

#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "ocr/reader.h"
#include "ortsession/ortsession.h"

namespace tavry::ocr::onnxocr {

inline const base::Error ErrNoCharacters =
    base::Error::New("onnxocr: the recognizer carries no character list");
inline const base::Error ErrClosed = base::Error::New("onnxocr: the model is closed");

class Model final : public ocr::Model {
 public:
  // Both files opened with `threads` intra-op threads (below 1: 1), the models' own input and
  // output names, no prepacking and no arena. Errors: "onnxocr: detector: %w",
  // "onnxocr: recognizer: %w", ErrNoCharacters; no session stays open on failure.
  static base::Result<std::unique_ptr<Model>> Open(const std::string& library_path,
                                                   const std::string& det_path,
                                                   const std::string& rec_path, int threads);
  ~Model() override;

  // The list as the recogniser's metadata holds it, also after Close.
  std::string Charset() const override { return charset_; }
  // A run of the detector on 1 × 3 × h × w values into h × w probabilities. Errors: the
  // runtime's (the input's size not 3 h w among them), ErrClosed.
  base::Result<std::vector<float>> Detect(std::span<const float> input, int h,
                                          int w) const override;
  // A run of the recogniser on n × 3 × h × w values. Errors: the runtime's, ErrClosed,
  // "onnxocr: recognizer output is %s" for a value that is no float tensor,
  // "onnxocr: recognizer output shape [d0 d1 ...]" unless the output is n × T × C.
  base::Result<Recognized> Recognize(std::span<const float> input, int n, int h,
                                     int w) const override;
  // Closes the detector, then the recogniser; a second Close does nothing. The errors of both
  // closes, joined.
  base::Result<void> Close();

 private:
  Model(std::unique_ptr<ortsession::Session> det, std::unique_ptr<ortsession::Session> rec,
        std::string charset)
      : det_(std::move(det)), rec_(std::move(rec)), charset_(std::move(charset)) {}

  mutable std::shared_mutex mu_;
  std::unique_ptr<ortsession::Session> det_;  // guarded by mu_; null after Close
  std::unique_ptr<ortsession::Session> rec_;  // guarded by mu_; null after Close
  const std::string charset_;
};

}  // namespace tavry::ocr::onnxocr

#endif  // TAVRY_OCR_ONNXOCR_MODEL_H_
