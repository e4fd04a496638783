/*
 * Scores query and passage pairs with a cross-encoder, one pair per model run. New loads the
 * tokenizer and the head before it opens the session. Score and TryScore differ only in how they
 * take mu_; both then go through ScoreLocked, which encodes each pair and hands it to
 * ScoreSequence for the model run and the head. Close takes the same mutex, so it cannot pull the
 * session away in the middle of a list.
 */
#include "embed/onnxembed/reranker.h"

#include <algorithm>
#include <fstream>

#include "base/os_error.h"
#include "ortsession/tensors.h"

namespace tavry::embed::onnxembed {

RerankInputs MakeRerankInputs(const std::vector<std::vector<int32_t>>& sequences) {
  RerankInputs in;
  in.batch = sequences.size();
  // Starting at 1 keeps a row for an empty sequence one padding column wide instead of zero.
  in.seq = 1;
  for (const auto& s : sequences) in.seq = std::max(in.seq, s.size());
  size_t n = in.batch * in.seq;
  // The arrays start out as pure padding and the loop overwrites the real tokens only. With
  // lengths 4 and 6, seq is 6, row 1 starts at index 6, and row 0 keeps two padding cells at its
  // end.
  in.ids.assign(n, 1);
  in.mask.assign(n, 0);
  in.types.assign(n, 0);
  in.positions.assign(n, 1);
  for (size_t b = 0; b < in.batch; ++b) {
    for (size_t j = 0; j < sequences[b].size(); ++j) {
      in.ids[b * in.seq + j] = sequences[b][j];
      in.mask[b * in.seq + j] = 1;
      in.positions[b * in.seq + j] = static_cast<int64_t>(j) + 2;
    }
  }
  return in;
}

base::Result<std::unique_ptr<Reranker>> Reranker::New(const std::string& library_path,
                                                      const std::string& model_path,
                                                      const std::string& tokenizer_path,
                                                      const std::string& head_path, std::string id,
                                                      int64_t max_seq, int threads, bool prepack) {
  if (max_seq <= 0) max_seq = 256;
  if (threads <= 0) threads = 1;
  std::ifstream tok_in(tokenizer_path, std::ios::binary);
  if (!tok_in) return base::OsError("open", tokenizer_path, errno);
  TAVRY_ASSIGN_OR_RETURN(XLMRTokenizer tok, LoadXLMR(tok_in, max_seq));
  std::ifstream head_in(head_path, std::ios::binary);
  if (!head_in) return base::OsError("open", head_path, errno);
  TAVRY_ASSIGN_OR_RETURN(RerankHead head, LoadRerankHead(head_in));
  // ScoreSequence passes its tensors in this order, so the two lists must change together.
  ortsession::Signature sig{{"input_ids", "attention_mask", "token_type_ids", "position_ids"},
                            {"last_hidden_state"}};
  std::unique_ptr<Reranker> r(new Reranker(std::move(tok), std::move(head)));
  TAVRY_ASSIGN_OR_RETURN(r->session_, ortsession::Session::Open(model_path, library_path, threads,
                                                                &sig, prepack, false));
  r->id_ = std::move(id);
  return r;
}

// Runs one sequence as a batch of one, so there is no padding unless it is empty.
base::Result<float> Reranker::ScoreSequence(std::vector<int32_t> sequence) {
  RerankInputs in = MakeRerankInputs({std::move(sequence)});
  size_t width = static_cast<size_t>(head_.Dims());
  const int64_t shape[] = {static_cast<int64_t>(in.batch), static_cast<int64_t>(in.seq)};
  ortsession::Tensors tensors;
  std::vector<const OrtValue*> inputs;
  for (const std::vector<int64_t>* data : {&in.ids, &in.mask, &in.types, &in.positions}) {
    TAVRY_ASSIGN_OR_RETURN(const OrtValue* v, tensors.In(std::span<const int64_t>(*data), shape));
    inputs.push_back(v);
  }
  // One state of `width` floats per token: 6 tokens at width 384 make 2304 floats. The first
  // token's state is the first `width` of them, which is all the head gets.
  std::vector<float> hidden(in.batch * in.seq * width);
  TAVRY_ASSIGN_OR_RETURN(
      OrtValue * out,
      tensors.Out(std::span<float>(hidden), {shape[0], shape[1], static_cast<int64_t>(width)}));
  OrtValue* outputs[] = {out};
  TAVRY_RETURN_IF_ERROR(session_->Run(inputs, outputs));
  return head_.Score(std::span<const float>(hidden.data(), width));
}

// The caller must hold mu_. The first pair that fails ends the call, and the scores gathered so
// far are dropped.
base::Result<std::vector<float>> Reranker::ScoreLocked(std::string_view query,
                                                       const std::vector<std::string>& passages) {
  if (session_ == nullptr) return ErrNoModel;
  std::vector<float> scores;
  scores.reserve(passages.size());
  for (const std::string& p : passages) {
    TAVRY_ASSIGN_OR_RETURN(float s, ScoreSequence(tok_.EncodePair(query, p)));
    scores.push_back(s);
  }
  return scores;
}

base::Result<std::vector<float>> Reranker::Score(std::string_view query,
                                                 const std::vector<std::string>& passages) {
  std::lock_guard lock(mu_);
  return ScoreLocked(query, passages);
}

base::Result<std::optional<std::vector<float>>> Reranker::TryScore(
    std::string_view query, const std::vector<std::string>& passages) {
  std::unique_lock lock(mu_, std::try_to_lock);
  // Busy is an empty optional, not an error; a closed session is an error from ScoreLocked. The
  // standard lets try_lock fail on a free mutex, so an empty result is no proof that a scoring is
  // running.
  if (!lock.owns_lock()) return std::optional<std::vector<float>>();
  TAVRY_ASSIGN_OR_RETURN(std::vector<float> scores, ScoreLocked(query, passages));
  return std::optional(std::move(scores));
}

base::Result<void> Reranker::Close() {
  std::lock_guard lock(mu_);
  if (session_ != nullptr) {
    (void)session_->Close();
    // The null pointer is the closed mark ScoreLocked tests, and it makes a second Close do
    // nothing.
    session_.reset();
  }
  return base::Ok();
}

}  // namespace tavry::embed::onnxembed
