// The faces through which the rest of the program sees a model: the sentence embedder, a static
// model, a re-ranker and a tokenizer. The ONNX embedder and re-ranker, the static model and the
// shell's lazily loaded re-ranker implement them.
//
//   std::optional<std::vector<float>> scores;
//   TAVRY_ASSIGN_OR_RETURN(scores, reranker.TryScore(query, passages));
//   if (!scores) { /* busy or not loaded: go on without re-ranking */ }
#ifndef TAVRY_EMBED_MODELS_H_
#define TAVRY_EMBED_MODELS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "embed/vector.h"

namespace tavry::embed {

// The one error by which every layer of semantic search says that no model can run now.
inline const base::Error ErrNoModel = base::Error::New("embed: no model available");

struct Prefixes {
  std::string query;    // put before a query before embedding it
  std::string passage;  // put before a passage
};

// Implementations say whether they may be called from several threads.
class Embedder {
 public:
  virtual ~Embedder() = default;
  virtual int Dims() const = 0;
  // One mean-pooled, unnormalised vector per text, in input order.
  virtual base::Result<std::vector<std::vector<float>>> Embed(
      const std::vector<std::string>& texts) = 0;
  // Changes whenever the model or its width changes.
  virtual std::string ModelID() const = 0;
  virtual Prefixes GetPrefixes() const = 0;
};

class TryEmbedder {
 public:
  virtual ~TryEmbedder() = default;
  // Like Embed; nothing (and no error) when the model was busy and did not run.
  virtual base::Result<std::optional<std::vector<std::vector<float>>>> TryEmbed(
      const std::vector<std::string>& texts) = 0;
};

class TokenCounter {
 public:
  virtual ~TokenCounter() = default;
  // The model tokens of `text`, special tokens excluded.
  virtual int64_t CountTokens(std::string_view text) = 0;
};

class StaticEmbedder {
 public:
  virtual ~StaticEmbedder() = default;
  virtual int Dims() const = 0;
  // Empty when the text has no word the model knows.
  virtual Vector Embed(std::string_view text) const = 0;
  virtual std::string ModelID() const = 0;
};

class Reranker {
 public:
  virtual ~Reranker() = default;
  virtual std::string ModelID() const = 0;
  // One score per passage in input order, higher meaning more relevant; nothing (and no error)
  // when the re-ranker was busy or not loaded.
  virtual base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view query, const std::vector<std::string>& passages) = 0;
};

// Token ids of a text with the model's special tokens around it, cut to the tokenizer's
// maximum length. Never fails once the tokenizer is loaded.
class TextTokenizer {
 public:
  virtual ~TextTokenizer() = default;
  virtual std::vector<int32_t> Encode(std::string_view text) const = 0;
};

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_MODELS_H_
