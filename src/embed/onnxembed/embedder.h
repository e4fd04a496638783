// The sentence embedder on ONNX Runtime: a batch of texts tokenized, run through the model and
// mean-pooled over real tokens into one vector per text.
//
//   Config c{.model_path = "model.ort", .tokenizer_path = "tokenizer.json", ...};
//   auto e = Embedder::New(c);
//   auto vectors = (*e)->Embed({"query: raised beds"});   // one vector of Dims() values
//
// Thread safety: Embed, TryEmbed and CountTokens may run from any number of threads at once
// (each holds mu_ shared); Close takes mu_ exclusively, so it waits for running calls and no call
// starts on a closed session. Close first raises closing_, which new calls see before they ask
// for mu_: the system's read-write lock lets readers in ahead of a waiting writer, and a steady
// stream of embeds would otherwise keep Close waiting for ever.
#ifndef TAVRY_EMBED_ONNXEMBED_EMBEDDER_H_
#define TAVRY_EMBED_ONNXEMBED_EMBEDDER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "embed/models.h"
#include "ortsession/ortsession.h"

namespace tavry::embed::onnxembed {

struct Config {
  std::string library_path;  // ONNX Runtime's library, passed to the session
  std::string model_path;
  std::string tokenizer_path;  // a Unigram tokenizer.json (".json", any case) or a vocabulary
  std::string query_prefix;
  std::string passage_prefix;
  int64_t max_len = 0;  // tokens, special ones included; 0 or less means 256
  bool prepack = true;
  bool arena = false;
  // The declared signature, used only when all three are given.
  std::vector<std::string> inputs;
  std::string output;
  int dims = 0;
  int threads = 0;  // 0 or less means 1
};

class Embedder : public embed::Embedder, public TryEmbedder, public TokenCounter {
 public:
  // The embedder of `config`: tokenizer loaded, session opened, width checked (1 to 4096) and
  // model id computed. Returns the tokenizer's, the file system's or the session's error, or
  // "onnxembed: model does not return a [batch, seq, dims] tensor" / "onnxembed: implausible
  // width N"; no session stays open on failure.
  static base::Result<std::unique_ptr<Embedder>> New(const Config& config);

  int Dims() const override { return dims_; }
  // "onnx-" + the first 16 hex digits of the model file's SHA-256 + "-" + the width.
  std::string ModelID() const override { return id_; }
  Prefixes GetPrefixes() const override { return prefixes_; }
  // Tokens of `text` without the two special ones; at most max_len - 2.
  int64_t CountTokens(std::string_view text) override;
  // No texts: no vectors, even after Close. After Close: ErrNoModel.
  base::Result<std::vector<std::vector<float>>> Embed(
      const std::vector<std::string>& texts) override;
  // Embed; it always runs.
  base::Result<std::optional<std::vector<std::vector<float>>>> TryEmbed(
      const std::vector<std::string>& texts) override;
  // Closes the session; later calls fail with ErrNoModel. Always succeeds.
  base::Result<void> Close();

 private:
  Embedder() = default;

  std::atomic<bool> closing_{false};
  mutable std::shared_mutex mu_;
  std::unique_ptr<ortsession::Session> session_;  // guarded by mu_; null after Close
  std::unique_ptr<TextTokenizer> tok_;
  int dims_ = 0;
  std::string id_;
  std::vector<std::string> inputs_;  // the session's input names, in its order
  Prefixes prefixes_;
};

}  // namespace tavry::embed::onnxembed

#endif  // TAVRY_EMBED_ONNXEMBED_EMBEDDER_H_
