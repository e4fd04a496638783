// The text reader's model in the shell: which model the build names, how it is read, and the
// loader that delivers its files (without asking the user) and opens them.
//
//   ModelCatalogue c = BuildCatalogue();
//   auto m = OpenOcrModel(ctx, c.Named(kOcrModelName), WindowsSink(), c.ort_library);
//   docimport::PageReader reader{kOcrModelName, m->model.get(), OcrParams()};
//
// Thread safety: any thread; the opener is swapped whole.
#ifndef TAVRY_TAVRY_HOST_OCR_MODELS_H_
#define TAVRY_TAVRY_HOST_OCR_MODELS_H_

#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "modelfetch/spec.h"
#include "ocr/reader.h"
#include "tavry/host/model_delivery.h"
#include "tavry/host/model_loaders.h"

namespace tavry {

inline constexpr char kOcrModelName[] = "ppocr-v5-latin";

// The model table's "ppocr-v5-latin" ("det.ort" and "rec.ort").
modelfetch::Spec OcrSpec();
// The logical processors held to 1..4 (`processors` 0: unknown, 1).
int OcrThreadsFor(unsigned processors);
int OcrThreads();
// The reading parameters of the shell's pages and pictures.
ocr::Params OcrParams();

// Opens the delivered files ("det.ort", "rec.ort") with that many threads.
using OcrOpener =
    std::function<base::Result<Loaded<ocr::Model>>(const modelfetch::Installed&, int threads)>;
// Replaces the process's opener; null restores the one on ONNX Runtime (without it in the build,
// every open fails with embed::ErrNoModel).
void SetOcrOpener(OcrOpener opener);

// ErrNoModelNamed for a spec the build names not (before any request); ModelDir's error; the
// delivery's error after ReportWait; then the model state "ready", the opener's model or error
// (the one on ONNX Runtime opens `ort_library`), and "[ocr] model ready in %dms".
base::Result<Loaded<ocr::Model>> OpenOcrModel(const base::Context& ctx,
                                              const modelfetch::Spec& spec, const EventSink& emit,
                                              const std::string& ort_library = OrtLibraryPath());

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_OCR_MODELS_H_
