// The away state: once the application is hidden or its window unfocused for long enough, this
// device tells the sessions that it left its note, and it announces itself again as soon as it
// is visible and focused.
#include <algorithm>

#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/presence_in_notes.h"

namespace tavry::syncround {

void PresenceInNotes::SetPresenceVisible(bool visible) { Attention(true, visible); }

void PresenceInNotes::PresenceFocused(bool focused) { Attention(false, focused); }

void PresenceInNotes::Attention(bool visibility, bool on) {
  const Clock::time_point now = Now();
  const reconcile::PacingPtr pace = vault_.sync().pacing().Pace();
  Clock::duration wait{};
  uint64_t gen = 0;
  bool back = false;
  {
    base::MutexLock lock(mu_);
    bool& off = visibility ? hidden_ : unfocused_;
    Clock::time_point& since = visibility ? hidden_at_ : unfocused_at_;
    // The time marks when the state began, so a repeated report does not move it.
    if (off == on) {
      off = !on;
      since = now;
    }
    // Forgets the away timer armed before.
    gen = ++attention_gen_;
    if (!hidden_ && !unfocused_) {
      if (!away_) return;
      away_ = false;
      back = true;
    } else {
      if (away_) return;
      Clock::time_point at = Clock::time_point::max();
      if (hidden_) at = hidden_at_ + pace->PresenceHidden();
      if (unfocused_) at = std::min(at, unfocused_at_ + pace->PresenceUnfocused());
      wait = std::max(at - now, Clock::duration::zero());
    }
  }
  // Back from away: announced again at once.
  if (back) return FlushPresence();
  vault_.sync().clock().After(wait, [this, alive = alive_, gen] {
    if (*alive) GoAway(gen);
  });
}

void PresenceInNotes::GoAway(uint64_t gen) {
  {
    base::MutexLock lock(mu_);
    if (gen != attention_gen_ || away_ || (!hidden_ && !unfocused_)) return;
    away_ = true;
    if (self_note_ == vsync::NoteID{} || self_gone_) return;
  }
  FlushPresence();
}

bool PresenceInNotes::AwayForTesting() const {
  base::MutexLock lock(mu_);
  return away_;
}

}  // namespace tavry::syncround
