// Speech to text with a token-and-duration transducer: log-mel features, one encoder run over the
// whole utterance, then greedy decoding in which each joint-network step picks a token and how
// many encoder frames to advance. Three models (encoder, prediction network, joiner) and the
// token list must fit together; LoadTransducer checks that they do.
//
//   TAVRY_ASSIGN_OR_RETURN(Transducer tr, LoadTransducer(rt, 4, tokens, enc, dec, join));
//   TAVRY_ASSIGN_OR_RETURN(Transcript r, tr.Transcribe(samples));   // r.text: "hello there"
//
// Thread safety: a Transducer is used by one thread at a time.
#ifndef TAVRY_DICTATION_TRANSDUCER_H_
#define TAVRY_DICTATION_TRANSDUCER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "dictation/bias.h"
#include "dictation/features.h"
#include "dictation/model.h"
#include "dictation/tokens.h"

namespace tavry::dictation {

// Bounds on the encoder's metadata, which sizes the features and the decoder state.
inline constexpr int kMaxFeatDim = 512;
inline constexpr int kMaxPredLayers = 16;
inline constexpr int kMaxPredHidden = 8192;

inline constexpr int kMaxTokensPerFrame = 5;

// The text of one utterance and how it was read.
struct Transcript {
  std::string text;
  std::vector<int32_t> tokens;  // emitted ids in order
  std::vector<int32_t> frames;  // for each token the encoder frame it was emitted at
};

class Transducer {
 public:
  Transducer(Transducer&&) = default;
  Transducer& operator=(Transducer&&) = default;

  // The text of 16 kHz samples; empty without running a model when they make no feature frame.
  // Failures ("dictation: encoder: …", "dictation: decoder: …", "dictation: joiner: …" and the
  // shape checks) return no transcript.
  base::Result<Transcript> Transcribe(const std::vector<float>& samples);
  // Decodes with `bias` from the next utterance on; nullopt switches biasing off.
  void SetBias(std::optional<Bias> bias) { bias_ = std::move(bias); }
  // Closes the sessions still open; the first error met. Later calls do nothing.
  base::Result<void> Close();

  const Tokens& tokens() const { return tokens_; }
  int feat_dim() const { return feat_dim_; }
  // Duration scores after the token scores of a joiner output; -1 until known.
  int durations() const { return durations_; }

 private:
  friend base::Result<Transducer> LoadTransducer(Runtime& runtime, int threads, Tokens tokens,
                                                 const std::string& encoder,
                                                 const std::string& decoder,
                                                 const std::string& joiner);
  struct Prediction {
    Tensor g;
    Tensor state1, state2;
  };

  Transducer(std::unique_ptr<Session> enc, std::unique_ptr<Session> dec,
             std::unique_ptr<Session> join, Tokens tokens, int feat_dim);

  base::Result<Prediction> RunDecoder(int32_t token, const Tensor& state1, const Tensor& state2);
  // Decodes frames 0..frames-1 of an encoder output [1, dims, stride].
  base::Result<Transcript> Greedy(const std::vector<float>& enc, int64_t dims, int64_t stride,
                                  int64_t frames);
  // The joiner's scores for one frame and prediction; checks their number.
  base::Result<std::vector<float>> RunJoiner(Tensor frame, const Tensor& g);

  std::unique_ptr<Session> enc_, dec_, join_;
  Tokens tokens_;
  Featurizer feat_;
  int feat_dim_ = 0;
  int pred_layers_ = 0;
  int pred_hidden_ = 0;
  int durations_ = -1;
  std::optional<Bias> bias_;
};

// Opens the encoder with `threads` (inputs "audio_signal", "length"; outputs "outputs",
// "encoded_lengths"), the decoder and joiner with one thread each, and checks the encoder's
// metadata ("feat_dim", "pred_rnn_layers", "pred_hidden", "vocab_size" positive and bounded;
// "normalize_type" "per_feature"), the token count (vocab_size + 1) and the joiner's declared
// classes. A failure closes what was opened.
base::Result<Transducer> LoadTransducer(Runtime& runtime, int threads, Tokens tokens,
                                        const std::string& encoder, const std::string& decoder,
                                        const std::string& joiner);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_TRANSDUCER_H_
