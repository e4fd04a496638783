// The whole recogniser behind one interface: 16 kHz mono samples go in, in pieces of any size;
// out come whether speech started or stopped and the text of every utterance that ended. Samples
// are scored in chunks of 512 by the voice-activity model, cut into utterances by the segmenter
// and each utterance is transcribed.
//
//   Engine e = NewEngine(std::move(vad), DefaultSegmenter(), std::move(transducer));
//   TAVRY_ASSIGN_OR_RETURN(Output out, e.Feed(samples));
//   for (const Final& f : out.finals) show(f.result.text);
//   TAVRY_ASSIGN_OR_RETURN(Output last, e.Flush());   // at the end of a dictation session
//
// Thread safety: not safe for concurrent use; Close only when no Feed or Flush runs.
#ifndef TAVRY_DICTATION_ENGINE_H_
#define TAVRY_DICTATION_ENGINE_H_

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "dictation/segmenter.h"
#include "dictation/transducer.h"
#include "dictation/vad.h"

namespace tavry::dictation {

struct Final {
  Transcript result;
  double seconds = 0;  // the utterance's samples / 16000, pre-roll and kept silence included
};

struct Output {
  std::optional<bool> speech;  // present when the speech state changed: the last state
  std::vector<Final> finals;   // in the order the utterances ended
};

class Engine {
 public:
  Engine(VAD vad, Segmenter seg, Transducer tr);

  // With titles, decodes with a bias built from them; with none, unbiased.
  void SetTitles(const std::vector<std::string>& titles);
  // Scores every whole chunk the samples complete; fewer than 512 samples stay for the next call.
  // A voice-activity failure comes back unchanged, a transcription failure as "dictation: %w";
  // the output gathered before it is dropped with the call, and the chunk that failed stays to be
  // scored again.
  base::Result<Output> Feed(const std::vector<float>& samples);
  // Ends the utterance in progress and readies the engine for the next session: unscored samples,
  // the voice-activity state and the audio kept from before speech are dropped. On failure the
  // samples and the voice-activity state stay.
  base::Result<Output> Flush();
  // Releases the models; the first error met.
  base::Result<void> Close();

  size_t pending() const { return rest_.size(); }

 private:
  base::Result<void> Absorb(std::vector<Event> events, Output& out);

  VAD vad_;
  Segmenter seg_;
  Transducer tr_;
  std::vector<float> rest_;
  bool speech_ = false;
};

Engine NewEngine(VAD vad, Segmenter seg, Transducer tr);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_ENGINE_H_
