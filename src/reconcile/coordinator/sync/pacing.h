// The one record of every delay, throttle interval and round cadence of a vault's network side,
// so that the whole timing of sync is read and replaced in one place.
//
//   PacingCell pacing;                         // the defaults until something is stored
//   pacing.Set(Pacing{.round_focused = 1});    // a new record, published whole
//   int every = pacing.Pace()->RoundEvery(focused);
//
// Thread safety: a record never changes once published; the cell swaps one atomic pointer, so a
// reader's fields always belong to one whole record.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_PACING_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_PACING_H_

#include <atomic>
#include <chrono>
#include <memory>

namespace tavry::reconcile {

struct Pacing {
  using Duration = std::chrono::nanoseconds;

  Duration poke_sync = std::chrono::milliseconds(200);  // a poke to its round, and re-checks
  Duration poke_send = std::chrono::seconds(1);         // the pokeSend throttler
  Duration news_send = std::chrono::milliseconds(150);  // the newsSend and nameSend throttlers
  Duration push_send = std::chrono::seconds(1);         // the pushSend throttler
  Duration index_flush = std::chrono::seconds(10);
  Duration state_flush = std::chrono::seconds(20);
  int poke_duty = 4;  // a poke's round waits this many last-round durations (at most 30 s)
  Duration news_retry = std::chrono::seconds(5);
  Duration rotation_yield = std::chrono::milliseconds(50);
  int round_focused = 10;  // a round on every n-th tick while a window has focus
  int round_idle = 10;     // the same without focus
  Duration presence_hidden = std::chrono::seconds(90);
  Duration presence_unfocused = std::chrono::seconds(600);

  // The round interval in ticks, never below 1.
  int RoundEvery(bool focused) const {
    const int n = focused ? round_focused : round_idle;
    return n < 1 ? 1 : n;
  }
  // The away delays; one below 1 ns counts as its default.
  Duration PresenceHidden() const;
  Duration PresenceUnfocused() const;
};

using PacingPtr = std::shared_ptr<const Pacing>;

// A record built from the thirteen values in the order of the fields.
Pacing MakePacing(Pacing::Duration poke_sync, Pacing::Duration poke_send,
                  Pacing::Duration news_send, Pacing::Duration push_send,
                  Pacing::Duration index_flush, Pacing::Duration state_flush, int poke_duty,
                  Pacing::Duration news_retry, Pacing::Duration rotation_yield, int round_focused,
                  int round_idle, Pacing::Duration presence_hidden,
                  Pacing::Duration presence_unfocused);

class PacingCell {
 public:
  // The record in force; a fresh default one (not stored) when none is.
  PacingPtr Pace() const;
  // Publishes `pacing` in place of the stored record.
  void Set(const Pacing& pacing);
  // The open option: with both counts above 0, the record in force with the two cadences
  // replaced; otherwise nothing changes.
  void WithRoundCadence(int focused, int idle);

 private:
  std::atomic<PacingPtr> stored_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_PACING_H_
