// The text model opened on ONNX Runtime from the library the tests name, for tests that register
// it as the process's opener in place of the program's library path.
//
//   SetOcrOpener(testing::OcrOpenerOn(TAVRY_ONNXRUNTIME_LIB));
#ifndef TAVRY_TAVRY_HOST_OCR_OPENER_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_OCR_OPENER_TEST_UTIL_H_

#include <memory>
#include <string>
#include <utility>

#include "ocr/onnxocr/model.h"
#include "tavry/host/ocr_models.h"

namespace tavry::testing {

inline OcrOpener OcrOpenerOn(std::string library) {
  return [library = std::move(library)](const modelfetch::Installed& files, int threads) {
    auto m = ocr::onnxocr::Model::Open(library, files.at("det.ort"), files.at("rec.ort"), threads);
    if (!m.ok()) return base::Result<Loaded<ocr::Model>>(m.error());
    std::shared_ptr<ocr::onnxocr::Model> shared = std::move(m).value();
    return base::Result<Loaded<ocr::Model>>(
        Loaded<ocr::Model>{shared, [shared] { (void)shared->Close(); }});
  };
}

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_OCR_OPENER_TEST_UTIL_H_
