// Cuts a stream of scored chunks into utterances: speech starts at a chunk at or above the
// threshold, keeps a little audio from before it, ends after enough quiet chunks, and is cut at its
// quietest recent chunk once it grows too long.
//
//   Segmenter seg = DefaultSegmenter();
//   for (const Event& e : seg.Push(chunk, p)) { if (e.speech) show(*e.speech);
//   transcribe(e.utterance); }
//
// Thread safety: a Segmenter is used by one thread at a time.
#ifndef TAVRY_DICTATION_SEGMENTER_H_
#define TAVRY_DICTATION_SEGMENTER_H_

#include <cstddef>
#include <optional>
#include <vector>

namespace tavry::dictation {

struct Event {
  std::optional<bool> speech;    // absent: no change; true: started; false: ended
  std::vector<float> utterance;  // samples to transcribe; empty when the event carries none
};

class Segmenter {
 public:
  float threshold = 0;    // a chunk at or above it starts speech
  float release = 0;      // a chunk below it is silent while speech is active
  int min_silence = 0;    // consecutive silent chunks that end an utterance
  int pre_roll = 0;       // chunks kept from before a start
  int max_utterance = 0;  // chunks at which an utterance is cut
  int look_back = 0;      // chunks searched back for the cut; REQUIRES: below max_utterance

  // The events the chunk causes, in the order they arose.
  std::vector<Event> Push(const std::vector<float>& chunk, float p);
  // Ends an active utterance at once; nothing when idle. The pre-roll stays.
  std::vector<Event> Flush();
  bool Active() const { return active_; }
  // Drops the utterance in progress without an event; the pre-roll stays.
  void Close();

 private:
  void Remember(const std::vector<float>& chunk);
  size_t Quietest(size_t start) const;

  bool active_ = false;
  int silent_ = 0;
  std::vector<float> buf_;
  size_t lead_ = 0;  // samples at the front of buf_ from the pre-roll
  std::vector<float> probs_;
  std::vector<float> preroll_;
};

// The dictation settings: 0.5 and 0.35, 13 chunks of silence (416 ms), 6 of pre-roll (192 ms),
// cut at 625 (20 s) looking back 62 (1.984 s).
Segmenter DefaultSegmenter();

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_SEGMENTER_H_
