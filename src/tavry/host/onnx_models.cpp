/*
 * Opens the three models on ONNX Runtime and wraps each as a shared pointer plus a function that
 * closes it. TAVRY_HAS_ONNX picks between the real openers and stubs with the same signatures, so
 * callers compile and link the same way in both builds.
 */
#include "tavry/host/onnx_models.h"

#ifdef TAVRY_HAS_ONNX
#include "embed/onnxembed/embedder.h"
#include "embed/onnxembed/reranker.h"
#include "ocr/onnxocr/model.h"
#endif

namespace tavry {

#ifdef TAVRY_HAS_ONNX

base::Result<Loaded<embed::Embedder>> OpenEmbedder(const modelfetch::Installed& files,
                                                   const std::string& lib) {
  // The prefixes, tensor names and vector size describe the model in "model.ort", so replacing
  // that file with a different model may mean changing them together.
  embed::onnxembed::Config c{
      .library_path = lib,
      .model_path = modelfetch::PathIn(files, "model.ort"),
      .tokenizer_path = modelfetch::PathIn(files, "tokenizer.json"),
      .query_prefix = "query: ",
      .passage_prefix = "passage: ",
      .max_len = 0,
      .prepack = true,
      .arena = false,
      .inputs = {"input_ids", "attention_mask", "token_type_ids"},
      .output = "last_hidden_state",
      .dims = 384,
      .threads = 1,
  };
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<embed::onnxembed::Embedder> e,
                         embed::onnxembed::Embedder::New(c));
  std::shared_ptr<embed::onnxembed::Embedder> shared = std::move(e);
  // The closer holds its own reference, so the embedder still exists when it is called, even if
  // the other pointer is already gone; the memory goes only once both are dropped. Close's result
  // is discarded, as the closer returns nothing.
  return Loaded<embed::Embedder>{shared, [shared] { (void)shared->Close(); }};
}

base::Result<Loaded<embed::Reranker>> OpenReranker(const modelfetch::Installed& files,
                                                   const std::string& lib) {
  TAVRY_ASSIGN_OR_RETURN(
      std::unique_ptr<embed::onnxembed::Reranker> r,
      embed::onnxembed::Reranker::New(
          lib, modelfetch::PathIn(files, "model.ort"), modelfetch::PathIn(files, "tokenizer.json"),
          modelfetch::PathIn(files, "head.bin"), kRerankModelName, 0, 1, true));
  std::shared_ptr<embed::onnxembed::Reranker> shared = std::move(r);
  return Loaded<embed::Reranker>{shared, [shared] { (void)shared->Close(); }};
}

// Unlike the two openers above, which fix their settings here, this one takes its thread count
// from the caller; OpenOcrModel passes 1 to 4.
base::Result<Loaded<ocr::Model>> OpenOcr(const modelfetch::Installed& files, const std::string& lib,
                                         int threads) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<ocr::onnxocr::Model> m,
                         ocr::onnxocr::Model::Open(lib, modelfetch::PathIn(files, "det.ort"),
                                                   modelfetch::PathIn(files, "rec.ort"), threads));
  std::shared_ptr<ocr::onnxocr::Model> shared = std::move(m);
  return Loaded<ocr::Model>{shared, [shared] { (void)shared->Close(); }};
}

#else

base::Result<Loaded<embed::Embedder>> OpenEmbedder(const modelfetch::Installed&,
                                                   const std::string&) {
  return embed::ErrNoModel;
}

base::Result<Loaded<embed::Reranker>> OpenReranker(const modelfetch::Installed&,
                                                   const std::string&) {
  return embed::ErrNoModel;
}

// RunOcrLoop treats this error as final and ends, where other open errors are retried with growing
// pauses.
base::Result<Loaded<ocr::Model>> OpenOcr(const modelfetch::Installed&, const std::string&, int) {
  return embed::ErrNoModel;
}

#endif

}  // namespace tavry
