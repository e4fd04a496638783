/*
 * Runs a sentence model in an ONNX session and pools its token outputs into one vector per text.
 * New loads the tokenizer, opens the session, settles the output width and derives the model ID
 * from the model file's hash. Embed tokenizes the texts, pads them to a rectangle, runs the
 * session and pools with the same mask. Embed holds mu_ shared and Close takes it exclusively, so
 * the session is not closed under a running Embed.
 */
#include "embed/onnxembed/embedder.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "base/os_error.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "embed/unigram.h"
#include "embed/vector.h"
#include "embed/wordpiece.h"
#include "ortsession/tensors.h"

namespace tavry::embed::onnxembed {
namespace {

constexpr int kMaxDims = 4096;

bool EndsWithJSON(const std::string& path) {
  // For a shorter path, size() - 5 would wrap around and substr would throw.
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".json";
}

// The file name alone picks the tokenizer: one ending in .json, in any case, goes to LoadXLMR, and
// any other file is read as a vocabulary.
base::Result<std::unique_ptr<TextTokenizer>> LoadTokenizer(const std::string& path,
                                                           int64_t max_len) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::OsError("open", path, errno);
  if (EndsWithJSON(path)) {
    TAVRY_ASSIGN_OR_RETURN(XLMRTokenizer t, LoadXLMR(in, max_len));
    return std::unique_ptr<TextTokenizer>(new XLMRTokenizer(std::move(t)));
  }
  TAVRY_ASSIGN_OR_RETURN(Vocab vocab, LoadVocab(in));
  TAVRY_ASSIGN_OR_RETURN(Tokenizer t, NewTokenizer(std::move(vocab), max_len));
  return std::unique_ptr<TextTokenizer>(new Tokenizer(std::move(t)));
}

base::Result<std::string> ModelIDOf(const std::string& path, int dims) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::OsError("open", path, errno);
  base::Sha256 h;
  std::vector<char> buf(1 << 20);
  while (in) {
    // The last read usually comes up short and sets the fail state, so gcount says how many bytes
    // to hash. A real read error is told apart by bad() after the loop.
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    h.Update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
  if (in.bad()) return base::Error::New("onnxembed: reading " + path + " failed");
  base::Sha256Digest d = h.Final();
  std::string hex;
  // Eight bytes of the digest give 16 hex digits. The width follows them, so one file used with
  // two widths gets two IDs.
  for (int i = 0; i < 8; ++i) hex += fmt::format("{:02x}", d[static_cast<size_t>(i)]);
  return fmt::format("onnx-{}-{}", hex, dims);
}

}  // namespace

base::Result<std::unique_ptr<Embedder>> Embedder::New(const Config& config) {
  int64_t max_len = config.max_len <= 0 ? 256 : config.max_len;
  int threads = config.threads <= 0 ? 1 : config.threads;
  std::unique_ptr<Embedder> e(new Embedder);
  TAVRY_ASSIGN_OR_RETURN(e->tok_, LoadTokenizer(config.tokenizer_path, max_len));
  // The configured signature is used only when inputs, output and width are all given; if one is
  // missing, the width is taken from the opened model's first output.
  bool declared = !config.inputs.empty() && !config.output.empty() && config.dims > 0;
  ortsession::Signature sig{config.inputs, {config.output}};
  TAVRY_ASSIGN_OR_RETURN(e->session_, ortsession::Session::Open(
                                          config.model_path, config.library_path, threads,
                                          declared ? &sig : nullptr, config.prepack, config.arena));
  int64_t dims = config.dims;
  if (!declared) {
    const auto& outs = e->session_->Outputs();
    if (outs.empty() || outs[0].shape.size() != 3) {
      (void)e->session_->Close();
      return base::Error::New("onnxembed: model does not return a [batch, seq, dims] tensor");
    }
    dims = outs[0].shape[2];
  }
  // Applies to configured and discovered widths alike, and keeps the cast to int below within
  // range.
  if (dims < 1 || dims > kMaxDims) {
    (void)e->session_->Close();
    return base::Error::New(fmt::format("onnxembed: implausible width {}", dims));
  }
  e->dims_ = static_cast<int>(dims);
  for (const auto& v : e->session_->Inputs()) e->inputs_.push_back(v.name);
  auto id = ModelIDOf(config.model_path, e->dims_);
  if (!id.ok()) {
    (void)e->session_->Close();
    return id.error();
  }
  e->id_ = std::move(id).value();
  e->prefixes_ = {config.query_prefix, config.passage_prefix};
  return e;
}

int64_t Embedder::CountTokens(std::string_view text) {
  // The 2 stands for the special tokens Encode puts around a text; the floor of 0 covers a shorter
  // result.
  return std::max<int64_t>(static_cast<int64_t>(tok_->Encode(text).size()) - 2, 0);
}

base::Result<std::vector<std::vector<float>>> Embedder::Embed(
    const std::vector<std::string>& texts) {
  if (texts.empty()) return std::vector<std::vector<float>>{};
  // Checked before locking, so new calls give up at once while Close waits for running ones. Close
  // may still finish between this line and the lock, hence the second check on session_.
  if (closing_.load()) return ErrNoModel;
  std::shared_lock lock(mu_);
  if (session_ == nullptr) return ErrNoModel;
  std::vector<std::vector<int32_t>> encoded;
  encoded.reserve(texts.size());
  // Starting at 1 keeps the tensors from having a zero-length axis when every text encodes to
  // nothing.
  size_t seq = 1;
  for (const std::string& t : texts) {
    encoded.push_back(tok_->Encode(t));
    seq = std::max(seq, encoded.back().size());
  }
  size_t batch = texts.size();
  // Rows are padded on the right with id 0 and mask 0. For texts of 3 and 5 tokens seq is 5, and
  // the second text starts at index 5. The types stay 0 throughout.
  std::vector<int64_t> ids(batch * seq, 0), mask(batch * seq, 0), types(batch * seq, 0);
  for (size_t b = 0; b < batch; ++b) {
    for (size_t t = 0; t < encoded[b].size(); ++t) {
      ids[b * seq + t] = encoded[b][t];
      mask[b * seq + t] = 1;
    }
  }
  ortsession::Tensors tensors;
  const int64_t shape[] = {static_cast<int64_t>(batch), static_cast<int64_t>(seq)};
  std::vector<const OrtValue*> inputs;
  // Run gets the tensors without names, so they are gathered in the order in which the session
  // lists its inputs.
  for (const std::string& name : inputs_) {
    const std::vector<int64_t>* data = name == "input_ids"        ? &ids
                                       : name == "attention_mask" ? &mask
                                       : name == "token_type_ids" ? &types
                                                                  : nullptr;
    if (data == nullptr) {
      return base::Error::New("onnxembed: model wants an input this does not supply: " +
                              base::Quote(name));
    }
    TAVRY_ASSIGN_OR_RETURN(const OrtValue* v, tensors.In(std::span<const int64_t>(*data), shape));
    inputs.push_back(v);
  }
  // The output tensor is laid over this buffer, so it must outlive Run. Two texts of 5 tokens at
  // width 384 need 3840 floats.
  std::vector<float> hidden(batch * seq * static_cast<size_t>(dims_));
  TAVRY_ASSIGN_OR_RETURN(OrtValue * out,
                         tensors.Out(std::span<float>(hidden), {shape[0], shape[1], dims_}));
  OrtValue* outputs[] = {out};
  TAVRY_RETURN_IF_ERROR(session_->Run(inputs, outputs));
  return MeanPool(hidden, mask, batch, seq, static_cast<size_t>(dims_));
}

base::Result<std::optional<std::vector<std::vector<float>>>> Embedder::TryEmbed(
    const std::vector<std::string>& texts) {
  // Embed runs outright, so a successful result always holds vectors.
  TAVRY_ASSIGN_OR_RETURN(auto vectors, Embed(texts));
  return std::optional(std::move(vectors));
}

base::Result<void> Embedder::Close() {
  // Set before waiting for the lock, so that later Embed calls return ErrNoModel instead of
  // queueing. A second Close finds no session and does nothing.
  closing_ = true;
  std::unique_lock lock(mu_);
  if (session_ != nullptr) {
    (void)session_->Close();
    session_.reset();
  }
  return base::Ok();
}

}  // namespace tavry::embed::onnxembed
