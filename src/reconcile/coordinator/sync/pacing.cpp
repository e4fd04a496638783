/*
 * Publishes timing records through one atomic pointer and supplies the defaults that apply on
 * reading. A reader holds a shared, constant snapshot, so a later Set leaves the record it already
 * has untouched; a change is made on a copy and stored whole.
 */
#include "reconcile/coordinator/sync/pacing.h"

namespace tavry::reconcile {

Pacing::Duration Pacing::PresenceHidden() const {
  return presence_hidden < Duration(1) ? std::chrono::seconds(90) : presence_hidden;
}

Pacing::Duration Pacing::PresenceUnfocused() const {
  return presence_unfocused < Duration(1) ? std::chrono::seconds(600) : presence_unfocused;
}

// Neighbouring parameters share a type, so swapped arguments still compile. Nothing is checked
// here: a zero cadence or away delay is stored as given and corrected by its reader.
Pacing MakePacing(Pacing::Duration poke_sync, Pacing::Duration poke_send,
                  Pacing::Duration news_send, Pacing::Duration push_send,
                  Pacing::Duration index_flush, Pacing::Duration state_flush, int poke_duty,
                  Pacing::Duration news_retry, Pacing::Duration rotation_yield, int round_focused,
                  int round_idle, Pacing::Duration presence_hidden,
                  Pacing::Duration presence_unfocused) {
  return Pacing{.poke_sync = poke_sync,
                .poke_send = poke_send,
                .news_send = news_send,
                .push_send = push_send,
                .index_flush = index_flush,
                .state_flush = state_flush,
                .poke_duty = poke_duty,
                .news_retry = news_retry,
                .rotation_yield = rotation_yield,
                .round_focused = round_focused,
                .round_idle = round_idle,
                .presence_hidden = presence_hidden,
                .presence_unfocused = presence_unfocused};
}

PacingPtr PacingCell::Pace() const {
  // Loaded once, so the pointer tested is the pointer returned.
  if (PacingPtr stored = stored_.load()) return stored;
  return std::make_shared<const Pacing>();
}

void PacingCell::Set(const Pacing& pacing) {
  stored_.store(std::make_shared<const Pacing>(pacing));
}

void PacingCell::WithRoundCadence(int focused, int idle) {
  // One bad count rejects both: (5, 0) leaves the two cadences as they were.
  if (focused <= 0 || idle <= 0) return;
  Pacing copy = *Pace();
  copy.round_focused = focused;
  copy.round_idle = idle;
  Set(copy);
}

}  // namespace tavry::reconcile
