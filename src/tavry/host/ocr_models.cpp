/*
 * Prepares the text reader for the shell: OpenOcrModel first gets the model's files delivered,
 * then hands them with a thread count to the process-wide opener if one is set, otherwise to
 * OpenOcr. That opener is the only state kept here, held in an atomic shared pointer so it can be
 * swapped while opens are running.
 */
#include "tavry/host/ocr_models.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/log.h"
#include "modeltable/modeltable.h"
#include "tavry/host/onnx_models.h"

namespace tavry {
namespace {

std::atomic<std::shared_ptr<const OcrOpener>> opener;

}  // namespace

modelfetch::Spec OcrSpec() { return modeltable::ModelNamed(kOcrModelName); }

int OcrThreadsFor(unsigned processors) { return std::clamp<int>(int(processors), 1, 4); }

int OcrThreads() { return OcrThreadsFor(std::thread::hardware_concurrency()); }

ocr::Params OcrParams() {
  return ocr::Params{.max_side = 2000,
                     .thresh = 0.3,
                     .box_thresh = 0.5,
                     .unclip_ratio = 1.6,
                     .text_score = 0.5,
                     .rec_height = 48,
                     .rec_batch = 6,
                     .crop_from_original = true};
}

// An empty function is stored as null, because OpenOcrModel tests only the pointer before calling
// through it.
void SetOcrOpener(OcrOpener fn) {
  opener.store(fn ? std::make_shared<const OcrOpener>(std::move(fn)) : nullptr);
}

base::Result<Loaded<ocr::Model>> OpenOcrModel(const base::Context& ctx,
                                              const modelfetch::Spec& spec, const EventSink& emit,
                                              const std::string& ort_library) {
  TAVRY_ASSIGN_OR_RETURN(modelfetch::Installed files, DeliverReady(ctx, spec, emit));
  // Taken after the delivery, so the logged time leaves out any wait for files.
  const auto began = std::chrono::steady_clock::now();
  // This copy keeps the opener alive through the call even if SetOcrOpener replaces it meanwhile.
  std::shared_ptr<const OcrOpener> open = opener.load();
  base::Result<Loaded<ocr::Model>> model =
      open ? (*open)(files, OcrThreads()) : OpenOcr(files, ort_library, OcrThreads());
  if (!model.ok()) return model.error();
  base::Logf("[ocr] model ready in {}ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - began)
                                              .count());
  return model;
}

}  // namespace tavry
