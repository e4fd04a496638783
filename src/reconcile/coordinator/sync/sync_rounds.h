// When a vault's whole-vault rounds run and how they keep from overlapping: the sync loop (a tick
// every 60 s; a round on every tick while catching up, then on the pacing's cadence), the start-up
// rounds, the one round request every caller goes through (each naming a reason for the log,
// waiting for the settle, joining a running round or queueing behind it), the refusals, the focus
// round, pausing, the round's debt of unsent chunks, the one place round failures are logged, and
// the retry of a round another device refused a session in (after 2 s, doubling to 16 s, at most
// 10 times until a round succeeds).
//
//   rounds.StartLoop();                                   // at open, until the close
//   base::Result<void> r = rounds.SyncAllFor(kReasonSyncNow, false);
//   rounds.SetRoundBody([](RoundReport& r) { ... });      // the whole-vault round itself
//
// Locks, in the order a round takes them: `round_mu_` (never held while waiting), the vault's
// sync lock for reading (key changes take it for writing), `full_mu_` (one round at a time). The
// track's lock is a leaf.
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_ROUNDS_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_ROUNDS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/conn.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/sync/pacing.h"
#include "reconcile/coordinator/sync/sync_clock.h"
#include "reconcile/coordinator/sync/sync_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Coordinator;
class VaultRecords;
struct VaultContext;

inline const base::Error ErrVaultDeleted = base::Error::New("this vault was deleted");
// The round a vault with a node runs until the round body with the node arrives.
inline const base::Error ErrNoRoundWithNode = base::Error::New("device sync is not available");
// What "Sync now" answers when its round met no node: nothing was synced.
inline const base::Error ErrNodeNotReached = base::Error::New(
    "the node could not be reached: nothing was synced; changes are kept here and sent once it "
    "is back");

// The reasons callers give; they appear in the round's log lines.
inline constexpr char kReasonTick[] = "the periodic tick";
inline constexpr char kReasonTickCatchingUp[] = "the periodic tick while catching up";
inline constexpr char kReasonStart[] = "the start";
inline constexpr char kReasonFocus[] = "the window came forward";
inline constexpr char kReasonForeground[] = "the foreground";
inline constexpr char kReasonBackground[] = "the background";
inline constexpr char kReasonSyncNow[] = "Sync now";
inline constexpr char kReasonPairing[] = "pairing";
inline constexpr char kReasonPoke[] = "a poke";
inline constexpr char kReasonNodeBack[] = "the node's return";
inline constexpr char kReasonNamelessNews[] = "nameless news from device %x";
inline constexpr char kReasonNewsRetry[] = "a news round's retry";
inline constexpr char kReasonRefusedRetry[] = "a refused session's retry";
inline constexpr char kReasonRecoveredKeyring[] = "the recovered keyring";
inline constexpr char kReasonRotationBucket[] = "the rotation's new bucket";
inline constexpr char kReasonHomeChain[] = "the home chain";
inline constexpr char kReasonSharedFolder[] = "a shared folder";
inline constexpr char kReasonDoctor[] = "the doctor";
inline constexpr char kReasonAssistRelay[] = "the assist relay";
inline constexpr char kReasonAttachmentsAlways[] = "attachments set to always";

// What the legs of one round report: the first error is the round's; the home bucket leg says
// when it really exchanged with, or converged on, the bucket, which alone settles the debt.
class RoundReport {
 public:
  void Report(const base::Result<void>& leg) {
    std::lock_guard<std::mutex> guard(mu_);
    if (!leg.ok() && first_.ok()) first_ = leg;
  }
  void BucketExchanged() { bucket_ = true; }
  base::Result<void> First() const {
    std::lock_guard<std::mutex> guard(mu_);
    return first_;
  }
  bool Exchanged() const { return bucket_; }
  // The stage texts of a slow round's log line.
  void SetStages(std::string stages) {
    std::lock_guard<std::mutex> guard(mu_);
    stages_ = std::move(stages);
  }
  std::string Stages() const {
    std::lock_guard<std::mutex> guard(mu_);
    return stages_;
  }

 private:
  mutable std::mutex mu_;
  base::Result<void> first_ = base::Ok();
  std::string stages_;
  std::atomic<bool> bucket_{false};
};

// What the rounds ask of the layers that have not landed; each answers as a vault without them.
struct RoundSeams {
  AtomicHook<void(RoundReport&)> body;               // the round; unset: the stand-in below
  AtomicHook<int()> sessions;                        // live sessions, named or anonymous: 0
  AtomicHook<int()> futile_rounds_owed;              // the tick back-off of a node: 0
  AtomicHook<bool()> gone_notice;                    // the vault was deleted by its owners: no
  AtomicHook<bool(const base::Error&)> bucket_gone;  // an error says the bucket was deleted
  AtomicHook<void()> check_deleted_at_node;          // after every round: asks the node once a
                                                     // deleted bucket was met
  AtomicHook<void()> connect_peers;                  // the start-up's early sessions
  AtomicHook<void()> close_sessions;                 // pausing closes the live sessions
  AtomicHook<void(bool)> presence_attention;         // window focus for presence
  AtomicHook<void()> unmute_notices;                 // nothing is muted yet
  // An error says another device refused this one's session, as one that has not yet taken up
  // a device just paired does; unset: no error does.
  AtomicHook<bool(const base::Error&)> peer_refused;
  // A new node address: node presence starts with the first; a change closes the multiplexed
  // link to the old address's dialling form and the idle bucket link (and the sessions).
  AtomicHook<void()> start_presence;
  AtomicHook<void(const std::string&)> close_mux_at;
  AtomicHook<void()> close_blob_link;
  // A stream another device opened to this one through the node for a device session, its
  // first byte read; unset: closed unanswered.
  AtomicHook<void(std::shared_ptr<base::NetConn>)> serve_conn;
  // A device the membership revoked, whose keyring fetch gets no answer though the keyring file
  // still lists it; unset: only the file decides.
  AtomicHook<bool(const vsync::DeviceID&)> revoked;
  // A local commit of the note, for the change journal.
  AtomicHook<void(const vsync::NoteID&)> committed;
  // Notes from other devices were placed in the vault.
  AtomicHook<void(const std::vector<vsync::NoteID>&)> arrived;
  // The notes committed since the last carry, for the live peers watching them.
  AtomicHook<void(const std::vector<vsync::NoteID>&)> carry;
  // After local commits: the node is asked to poke the devices without a live session.
  AtomicHook<void()> poke;
  // A frame another device published to this vault's rendezvous, as it came, with its sender.
  AtomicHook<void(const std::string&, const vsync::DeviceID&)> published;
  // The buckets key rotations left behind are settled at the node (its dialling form) before a
  // bucket round of its own; unset: nothing was ever rotated away.
  AtomicHook<void(const std::string&)> settle_orphans;
  // A scope pass met the scope's bucket or found it converged, with the pass's start in unix ms:
  // this device has caught up with the scope (the owed history cuts have taken it in); unset:
  // nobody else listens.
  AtomicHook<void(int64_t, const vsync::ScopeID&)> met_the_scope;
};

// The coordinator's parts a round reaches, all outliving the rounds.
struct RoundParts {
  VaultContext& cx;
  VaultRecords& records;
  Coordinator& vault;                     // TODO(split): the settle and the store flush
  std::function<void()> attachment_tick;  // every tick, whatever follows
  std::function<void()> push_soon;        // a push of the unsent chunks soon
  std::function<void()> poke_soon;        // a poke round soon
  std::function<void()> folder_pass;      // the folder pass a round put off
};

class SyncRounds {
 public:
  using Clock = SyncClock::Clock;

  SyncRounds(RoundParts parts, SyncClock& clock, PacingCell& pacing);
  SyncRounds(const SyncRounds&) = delete;
  SyncRounds& operator=(const SyncRounds&) = delete;

  RoundSeams& seams() { return seams_; }
  SyncStateTrack& state() { return state_; }
  void SetRoundBody(std::function<void(RoundReport&)> body) { seams_.body.Set(std::move(body)); }

  // Starts the sync loop on a task of its own. It ends once the vault begins to close; StopLoop
  // waits for that (the close calls it before it waits for the counted handlers). The loop is not
  // a counted handler itself, so that waiting for those does not wait for the loop.
  void StartLoop();
  void StopLoop();
  // The start-up tasks: early sessions and a joining round "the start", unless paused or
  // without anything to sync with.
  void SyncStartupChanges();

  // One whole-vault round for `reason` once the vault settled (success without a round when it
  // closes first). With `join`, a registered round is awaited and its result returned instead.
  // Refusals (ErrDeviceUnprotected, ErrVaultDeleted) return at once, unregistered.
  base::Result<void> SyncAllFor(std::string_view reason, bool join);
  base::Result<void> SyncAll() { return SyncAllFor("", false); }
  // The registered round's result, else a joining round of its own.
  base::Result<void> SyncAllUnlessRunningFor(std::string_view reason);
  base::Result<void> SyncAllUnlessRunning() { return SyncAllUnlessRunningFor(""); }

  void SetSyncPaused(bool paused);
  bool SyncIsPaused() const;
  // A live session, or else a node address.
  bool HasSyncTarget() const;
  // Focus moved; coming forward starts a round when RoundOwedOnFocus holds.
  void SetWindowFocused(bool focused);
  bool WindowFocused() const { return window_focused_; }
  // Not paused, and no whole-vault round ended yet or the last one ended at least 60 s ago.
  bool RoundOwedOnFocus() const;
  int RoundEvery() const { return pacing_.Pace()->RoundEvery(window_focused_); }

  // A round is registered and not finished; rounds are asked for and not yet returned, unless the
  // last whole round failed without a link to the node: rounds then keep being tried, but the
  // work that gives way to them would wait for as long as the node cannot be reached.
  bool WholeRoundRunning() const;
  bool SyncWanted() const;
  // How many callers joined a registered round instead of starting one.
  int JoinsForTesting() const { return joins_; }

  // A shared scope's bucket was found deleted at the node.
  void SawTombstone() { saw_tombstone_ = true; }
  // Whether a deleted bucket was met since the last call; clears the flag.
  bool TakeTombstone() { return saw_tombstone_.exchange(false); }
  // A round that failed may have met a deleted bucket: then the node is asked, as after every
  // whole round, whether the vault's owners deleted the vault.
  void LearnDeletion(const base::Result<void>& result);

  // Logs a change of the round outcome: a failure once, then "[sync] recovered".
  void LogSyncErr(const base::Result<void>& result);

  // The store's unsent set overflowed its cap: a poke round and a state change, with a node.
  void UnsentOverflowed();

  // ---- Poke rounds (poke_rounds.cpp) ----
  // Told the result of the round a poke request was answered by.
  using PokeDone = std::function<void(const base::Result<void>&)>;
  // Asks for one whole-vault round for `reason` after the pacing's poke delay, once no round runs
  // and the duty gap since the last one has passed. Requests while one is armed join it (its
  // reason stands) and are all told its result; none is told when the vault closes first.
  void SchedulePokeSync(std::string reason, PokeDone done = nullptr);
  // How long a poke round must still wait after the last whole-vault round: `poke_duty` times its
  // duration, at most 30 s, from its end; zero when it need not.
  Clock::duration PokeRoundOwedIn() const;
  // The state record as the front end reads it.
  SyncStateRecord SyncState() const;

 private:
  struct RoundRun {
    std::promise<base::Result<void>> done;
    std::shared_future<base::Result<void>> result = done.get_future().share();
  };
  struct Debt {
    std::vector<vsync::ChunkKey> keys;
    uint64_t mark = 0;
  };

  void RunLoop(std::stop_token stop);
  // Steps 8 to 16 of a round, under the round's locks.
  base::Result<void> RunRound(std::string_view reason);
  void RunBody(RoundReport& report);
  Debt RoundOwed() const;
  void RoundCarried(const Debt& debt);
  std::shared_ptr<RoundRun> Registered() const;
  // Waits for the joined round and hands back its result.
  base::Result<void> Join(const std::shared_ptr<RoundRun>& run);
  bool HasNode() const;
  void PokeCheck(Clock::time_point start);
  // ---- Refused rounds (refused_rounds.cpp) ----
  // After a round's end: one that a peer refused is tried again soon, backing off.
  void RetryIfRefused(const base::Result<void>& result);

  RoundParts parts_;
  SyncClock& clock_;
  PacingCell& pacing_;
  RoundSeams seams_;
  SyncStateTrack state_;
  std::atomic<bool> window_focused_{false};
  std::atomic<int> rounds_wanted_{0};
  std::atomic<int> joins_{0};
  mutable base::Mutex round_mu_;
  std::shared_ptr<RoundRun> cur_round_ ABSL_GUARDED_BY(round_mu_);
  std::mutex full_mu_;
  base::Mutex mu_;
  std::string last_sync_err_ ABSL_GUARDED_BY(mu_);
  std::atomic<bool> saw_tombstone_{false};
  base::Mutex poke_mu_;
  bool poke_armed_ ABSL_GUARDED_BY(poke_mu_) = false;
  std::string poke_reason_ ABSL_GUARDED_BY(poke_mu_);
  std::vector<PokeDone> poke_waiters_ ABSL_GUARDED_BY(poke_mu_);
  base::Mutex refused_mu_;
  bool refused_armed_ ABSL_GUARDED_BY(refused_mu_) = false;
  int refused_tries_ ABSL_GUARDED_BY(refused_mu_) = 0;  // since the last round that succeeded
  std::jthread loop_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_ROUNDS_H_
