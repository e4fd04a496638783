// The embedding model, the re-ranker and the text reader's model opened on ONNX Runtime from their
// delivered files, with the settings the shell runs them with: one intra-op thread, prepacked
// weights, no arena for the embedder. Builds without ONNX Runtime fail each with embed::ErrNoModel.
#ifndef TAVRY_TAVRY_HOST_ONNX_MODELS_H_
#define TAVRY_TAVRY_HOST_ONNX_MODELS_H_

#include <string>

#include "base/result.h"
#include "embed/models.h"
#include "modelfetch/spec.h"
#include "ocr/reader.h"
#include "tavry/host/model_loaders.h"

namespace tavry {

// "model.ort" and "tokenizer.json" on the ONNX Runtime library `lib`; the session's or the
// tokenizer's error.
base::Result<Loaded<embed::Embedder>> OpenEmbedder(const modelfetch::Installed& files,
                                                   const std::string& lib);
// "model.ort", "tokenizer.json" and "head.bin" on `lib`; the session's, tokenizer's or head's
// error.
base::Result<Loaded<embed::Reranker>> OpenReranker(const modelfetch::Installed& files,
                                                   const std::string& lib);
// "det.ort" and "rec.ort" on `lib` with `threads` threads; onnxocr's errors.
base::Result<Loaded<ocr::Model>> OpenOcr(const modelfetch::Installed& files, const std::string& lib,
                                         int threads);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ONNX_MODELS_H_
