// The bookkeeping behind the one sync word a vault shows ("local", "offline", "syncing",
// "pending", "synced"): rounds running, the last whole-vault round's end and error, a news
// round's error, when the node's control link was lost, news not yet taken in and the devices
// apart; the word computed from it on request, and the hook told when it may have changed.
//
//   track.RoundBegan();
//   ... the round ...
//   track.RoundEnded(true, result);
//   std::string json = SyncStateJson(track.Compute(facts));
//
// A running round shows "syncing" for 45 s once caught up, and the hook is told again at 46 s; a
// lost link shows "syncing" for 15 s, told again at 16 s. Those later calls are never cancelled.
//
// Thread safety: any thread. The counters are atomics; times, texts, the devices apart and the
// hook sit under `mu_`, a leaf never held while the hook runs.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_STATE_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_STATE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/sync/apart.h"
#include "reconcile/coordinator/sync/sync_clock.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// The record the front end is handed.
struct SyncStateRecord {
  std::string state;
  bool connected = false, caught_up = false;
  int64_t at = 0;  // Unix ms the last whole-vault round ended; 0 before the first
  std::string detail;
  bool unsent = false;
  std::string shortfall;
  bool inbound = false, written = false;
  std::optional<Apart> apart;
  int64_t refused = 0;
};

// {"state","connected","caughtUp","at","detail","unsent","shortfall","inbound","written","apart",
// "refused"} in that order; "detail", "shortfall" left out when empty, "unsent", "inbound",
// "written" when false, "apart" when absent, "refused" when 0, "revoked" of "apart" when false.
std::string SyncStateJson(const SyncStateRecord& s);

// What the state reads outside the track: the node address, the store and the link.
struct SyncFacts {
  bool has_node = false;  // the vault has a node address
  bool unsent = false;    // chunks wait to be sent
  bool written = false;   // everything stored is on disk
  int64_t refused = 0;    // chunks the store refused
};

class SyncStateTrack {
 public:
  using Clock = SyncClock::Clock;
  using Spawn = std::function<void(std::function<void()>)>;

  // `clock` outlives the track; `spawn` starts the hook on a task of its own.
  SyncStateTrack(SyncClock& clock, Spawn spawn) : clock_(clock), spawn_(std::move(spawn)) {}
  SyncStateTrack(const SyncStateTrack&) = delete;
  SyncStateTrack& operator=(const SyncStateTrack&) = delete;

  void SetHook(std::function<void()> hook);
  // The state may have changed: the hook, when set, starts on a task of its own.
  void Moved();

  // A round (whole-vault or news) begins; the first of a busy period marks its start.
  void RoundBegan();
  // A round ended. A whole-vault round records its end and error, and its end as the last sync
  // shown only when it `reached` the node (a round that met no node synced nothing); its success
  // sets caught-up, clears the failures in a row, the news waiting and a news round's error. A
  // news round only keeps its error.
  void RoundEnded(bool whole, const base::Result<void>& result, bool reached = true);
  void NoteRoundCost(Clock::duration took);
  // The last whole-vault round's duration and end (Unix ms); (0, 0) before the first.
  std::pair<Clock::duration, int64_t> LastWholeRound() const;

  // The node's control link came up or went down. Only the loss of a link that was up starts
  // the grace shown as "syncing"; a second "down" keeps the first time, and a "down" before the
  // link ever stood (a failed dial) reads "offline" at once.
  void ControlLinkChanged(bool up);
  bool Connected() const { return linked_; }
  // News from a peer arrived (the first time is kept) or was taken in.
  void NoteInbound();
  void InboundTaken() { inbound_at_ = 0; }

  // The devices apart (apart.h): `apart` recorded for `device` as seen at `now`, or its record
  // cleared; the hook is told when that changed the record shown. ApartNow is the record shown at
  // the clock's time, which makes a connected vault read "offline".
  void NoteApart(const std::optional<Apart>& apart, Clock::time_point now,
                 const vsync::DeviceID& device);
  std::optional<Apart> ApartNow() const;

  bool CaughtUp() const { return caught_up_; }
  int FailedRuns() const { return failed_runs_; }
  int Rounds() const { return rounds_; }
  // Still catching up: no whole-vault round succeeded and fewer than 3 failed in a row.
  bool CatchingUp() const { return !caught_up_ && failed_runs_ < 3; }

  SyncStateRecord Compute(const SyncFacts& facts) const;

 private:
  SyncClock& clock_;
  const Spawn spawn_;
  std::atomic<int> rounds_{0};
  std::atomic<bool> caught_up_{false};
  std::atomic<int64_t> inbound_at_{0};
  std::atomic<int> failed_runs_{0};
  std::atomic<bool> linked_{false};

  mutable base::Mutex mu_;
  Clock::time_point busy_since_ ABSL_GUARDED_BY(mu_);
  std::optional<Clock::time_point> lost_at_ ABSL_GUARDED_BY(mu_);
  int64_t last_at_ ABSL_GUARDED_BY(mu_) = 0;
  int64_t synced_at_ ABSL_GUARDED_BY(mu_) = 0;  // the end of the last round that met the node
  Clock::duration last_took_ ABSL_GUARDED_BY(mu_){};
  std::string last_err_ ABSL_GUARDED_BY(mu_);
  std::string short_err_ ABSL_GUARDED_BY(mu_);
  ApartBook apart_ ABSL_GUARDED_BY(mu_);
  std::function<void()> hook_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_STATE_H_
