/*
 * Turns scored chunks into start, cut and end events. While idle, Push only refreshes the
 * pre-roll; a start moves it to the front of buf_, and the starting chunk then runs through the
 * same steps as later ones. While active, buf_ is lead_ samples followed by the chunks scored in
 * probs_, so with chunks of one length index i begins at lead_ + i * len.
 */
#include "dictation/segmenter.h"

#include <algorithm>

namespace tavry::dictation {

Segmenter DefaultSegmenter() {
  Segmenter s;
  s.threshold = 0.5f;
  s.release = 0.35f;
  s.min_silence = 13;
  s.pre_roll = 6;
  s.max_utterance = 625;
  s.look_back = 62;
  return s;
}

void Segmenter::Remember(const std::vector<float>& chunk) {
  preroll_.insert(preroll_.end(), chunk.begin(), chunk.end());
  // With a pre_roll of 6 and chunks of 512 samples, the newest 3072 samples stay; zero or less
  // keeps nothing.
  size_t keep = static_cast<size_t>(std::max(pre_roll, 0)) * chunk.size();
  if (preroll_.size() > keep) preroll_.erase(preroll_.begin(), preroll_.end() - keep);
}

size_t Segmenter::Quietest(size_t start) const {
  size_t best = start;
  for (size_t i = start + 1; i < probs_.size(); ++i) {
    // Strictly less, so the earliest of equally quiet chunks wins.
    if (probs_[i] < probs_[best]) best = i;
  }
  return best;
}

std::vector<Event> Segmenter::Push(const std::vector<float>& chunk, float p) {
  std::vector<Event> events;
  if (!active_) {
    if (p < threshold) {
      Remember(chunk);
      return events;
    }
    events.push_back({.speech = true, .utterance = {}});
    active_ = true;
    silent_ = 0;
    buf_ = std::move(preroll_);
    lead_ = buf_.size();
    preroll_.clear();
    probs_.clear();
  }
  buf_.insert(buf_.end(), chunk.begin(), chunk.end());
  probs_.push_back(p);
  silent_ = p < release ? silent_ + 1 : 0;
  const size_t len = chunk.size();

  if (silent_ >= min_silence) {
    // One silent chunk stays at the end; the pre-roll is never cut.
    size_t drop = static_cast<size_t>(silent_ - 1) * len;
    // The sizes are compared before subtracting because size_t would wrap: drop is counted in this
    // chunk's length and can exceed a buffer built from shorter ones.
    size_t keep = std::max(buf_.size() > drop ? buf_.size() - drop : 0, lead_);
    buf_.resize(std::min(keep, buf_.size()));
    events.push_back({.speech = false, .utterance = std::move(buf_)});
    Close();
    return events;
  }
  if (probs_.size() >= static_cast<size_t>(std::max(max_utterance, 1))) {
    size_t back = static_cast<size_t>(std::max(look_back, 0));
    // 625 scored chunks and a look-back of 62 start the search at index 563. The floor of 1 keeps
    // the cut off the first chunk, unless it is the only one.
    size_t start = std::max(probs_.size() > back ? probs_.size() - back : 0, size_t{1});
    start = std::min(start, probs_.size() - 1);
    size_t a = Quietest(start);
    size_t cut = std::min(lead_ + a * len, buf_.size());
    events.push_back({.speech = std::nullopt,
                      .utterance = std::vector<float>(buf_.begin(), buf_.begin() + cut)});
    buf_.erase(buf_.begin(), buf_.begin() + cut);
    probs_.erase(probs_.begin(), probs_.begin() + a);
    // The pre-roll left with the first part, so chunk a now opens the buffer.
    lead_ = 0;
    silent_ = 0;
    // Recounted because the cut may fall inside the quiet run: with 620 to 624 silent and the cut
    // at 622, three remain.
    for (auto it = probs_.rbegin(); it != probs_.rend() && *it < release; ++it) ++silent_;
  }
  return events;
}

std::vector<Event> Segmenter::Flush() {
  std::vector<Event> events;
  if (!active_) return events;
  events.push_back({.speech = false, .utterance = std::move(buf_)});
  Close();
  return events;
}

void Segmenter::Close() {
  active_ = false;
  silent_ = 0;
  buf_.clear();
  probs_.clear();
  lead_ = 0;
}

}  // namespace tavry::dictation
