// The cross-encoder re-ranker on ONNX Runtime: each (query, passage) pair run through the model
// alone, the hidden state of its first token scored by the re-rank head.
//
//   auto r = Reranker::New(lib, "model.ort", "tokenizer.json", "head.bin", "mmarco", 0, 1, true);
//   auto scores = (*r)->TryScore(query, passages);   // nothing when another search is scoring
//
// Thread safety: one scoring at a time under mu_; TryScore never waits for it.
#ifndef TAVRY_EMBED_ONNXEMBED_RERANKER_H_
#define TAVRY_EMBED_ONNXEMBED_RERANKER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "embed/models.h"
#include "embed/rerank_head.h"
#include "embed/unigram.h"
#include "ortsession/ortsession.h"

namespace tavry::embed::onnxembed {

// The four input arrays of a batch of pair sequences, batch × the longest sequence (at least 1),
// row by row: ids padded with 1, the mask, token types of 0, and positions j + 2 for the real
// token at j, 1 for padding.
struct RerankInputs {
  size_t batch = 0;
  size_t seq = 0;
  std::vector<int64_t> ids, mask, types, positions;
};
RerankInputs MakeRerankInputs(const std::vector<std::vector<int32_t>>& sequences);

class Reranker : public embed::Reranker {
 public:
  // A max_seq of 0 or less means 256, threads of 0 or less 1. Returns the tokenizer's, the
  // head's, the file system's or the session's error.
  static base::Result<std::unique_ptr<Reranker>> New(const std::string& library_path,
                                                     const std::string& model_path,
                                                     const std::string& tokenizer_path,
                                                     const std::string& head_path, std::string id,
                                                     int64_t max_seq, int threads, bool prepack);

  std::string ModelID() const override { return id_; }
  // One score per passage in input order, waiting for a scoring already running; ErrNoModel
  // after Close, also for no passages.
  base::Result<std::vector<float>> Score(std::string_view query,
                                         const std::vector<std::string>& passages);
  // Score when no scoring is running; otherwise nothing, at once and without error.
  base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view query, const std::vector<std::string>& passages) override;
  // Waits for a running scoring, then closes the session. Always succeeds.
  base::Result<void> Close();

 private:
  Reranker(XLMRTokenizer tok, RerankHead head) : tok_(std::move(tok)), head_(std::move(head)) {}
  base::Result<std::vector<float>> ScoreLocked(std::string_view query,
                                               const std::vector<std::string>& passages);
  base::Result<float> ScoreSequence(std::vector<int32_t> sequence);

  std::mutex mu_;
  std::unique_ptr<ortsession::Session> session_;  // guarded by mu_; null after Close
  XLMRTokenizer tok_;
  RerankHead head_;
  std::string id_;
};

}  // namespace tavry::embed::onnxembed

#endif  // TAVRY_EMBED_ONNXEMBED_RERANKER_H_
