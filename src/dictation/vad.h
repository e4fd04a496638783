// Voice activity: the Silero model scores each 32 ms chunk of 16 kHz audio with the probability
// that it holds speech, carrying its recurrent state and the chunk's tail from chunk to chunk.
//
//   TAVRY_ASSIGN_OR_RETURN(VAD vad, LoadVAD(runtime, dir + "/silero_vad.ort"));
//   TAVRY_ASSIGN_OR_RETURN(float p, vad.Prob(chunk));   // chunk of 512 samples
//
// Thread safety: a VAD is used by one thread at a time.
#ifndef TAVRY_DICTATION_VAD_H_
#define TAVRY_DICTATION_VAD_H_

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "dictation/model.h"

namespace tavry::dictation {

inline constexpr int kVADChunk = 512;   // samples scored at once
inline constexpr int kVADContext = 64;  // samples of the previous chunk seen again

class VAD {
 public:
  // Takes a session that binds the samples with context and the state, and returns at least the
  // probability and the next state. REQUIRES: session is not null.
  explicit VAD(std::unique_ptr<Session> session);

  // The probability that `chunk` (kVADChunk samples) holds speech. On failure nothing changes.
  base::Result<float> Prob(const std::vector<float>& chunk);
  // Forgets the state and context, as after loading.
  void Reset();
  base::Result<void> Close();

 private:
  std::unique_ptr<Session> sess_;
  Tensor state_;                // [2, 1, 128]
  std::vector<float> context_;  // kVADContext samples
};

// Opens the voice-activity model at `path` with one thread; "dictation: vad: %w" on failure.
base::Result<VAD> LoadVAD(Runtime& runtime, const std::string& path);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_VAD_H_
