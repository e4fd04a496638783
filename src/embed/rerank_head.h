// The classification head of the cross-encoder re-ranker: a dense layer, tanh and an output layer
// that turn the hidden state of a pair sequence's first token into one relevance score. Stored
// as "head.bin" beside the re-ranker's model (see static_table.h).
//
//   RerankHead head = LoadRerankHead(file).value();
//   float score = head.Score(first_token_hidden);   // -inf for a state of the wrong width
//
// Thread safety: immutable after loading; Score may run from any number of threads.
#ifndef TAVRY_EMBED_RERANK_HEAD_H_
#define TAVRY_EMBED_RERANK_HEAD_H_

#include <istream>
#include <span>
#include <vector>

#include "base/result.h"

namespace tavry::embed {

// "embed: not a reranker head".
inline const base::Error ErrNotRerankHead = base::Error::New("embed: not a reranker head");

class RerankHead {
 public:
  int Dims() const { return static_cast<int>(dims_); }
  // outB + Σi tanh(b[i] + Σj w[i × dims + j] × hidden[j]) × outW[i], in double precision;
  // minus infinity when `hidden` does not hold exactly Dims() values.
  float Score(std::span<const float> hidden) const;

 private:
  friend base::Result<RerankHead> LoadRerankHead(std::istream& in);

  size_t dims_ = 0;
  std::vector<float> w_;  // dims × dims, row-major by output
  std::vector<float> b_;
  std::vector<float> out_w_;
  float out_b_ = 0;
};

// The head of a "TAVRYRH1" file; ErrNotRerankHead for a bad header or any short read. Memory
// grows only as the bytes arrive.
base::Result<RerankHead> LoadRerankHead(std::istream& in);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_RERANK_HEAD_H_
