/*
 * Runs whole-vault rounds for the tick loop, startup, window focus and direct callers, all through
 * SyncAllFor. That method registers a run others can join, then takes full_mu_ so that round
 * bodies go one at a time. RunRound notes what is unsent, runs the installed body, and hands the
 * outcome to the sync state, the unsent set, the log and the refused-round retry. Pausing and the
 * lack of a target are checked by the loop, startup and focus paths, not by SyncAllFor itself.
 */
#include "reconcile/coordinator/sync/sync_rounds.h"

#include <absl/cleanup/cleanup.h>

#include "base/log.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vlog/vlog.h"

namespace tavry::reconcile {
namespace {

constexpr auto kTick = std::chrono::seconds(60);
constexpr auto kSlowRound = std::chrono::seconds(2);

std::string ReasonSuffix(std::string_view reason) {
  return reason.empty() ? std::string() : ", for " + std::string(reason);
}

}  // namespace

SyncRounds::SyncRounds(RoundParts parts, SyncClock& clock, PacingCell& pacing)
    : parts_(std::move(parts)),
      clock_(clock),
      pacing_(pacing),
      state_(clock, [this](std::function<void()> fn) { parts_.cx.handlers.Start(std::move(fn)); }) {
}

void SyncRounds::StartLoop() {
  if (parts_.cx.Closing()) return;
  loop_ = std::jthread([this, stop = parts_.cx.handlers.Token()] { RunLoop(stop); });
}

void SyncRounds::StopLoop() {
  // Joining doesn't ask the loop to end. RunLoop watches the handlers' token, so the stop must be
  // requested there first, or this keeps waiting.
  if (loop_.joinable()) loop_.join();
}

void SyncRounds::RunLoop(std::stop_token stop) {
  std::unique_ptr<SyncTicker> ticker = clock_.NewTicker(kTick);
  // Counting starts at 1, so with a cadence of 10 the first regular round comes on tick 10, not at
  // once.
  for (uint64_t ticks = 1; ticker->Wait(stop); ++ticks) {
    // Runs ahead of the checks below, so attachments get their tick even while sync is paused.
    parts_.attachment_tick();
    const bool catching_up = state_.CatchingUp();
    // Catching up skips the cadence, but not the futile-round limit or the pause check that
    // follow.
    if (!catching_up && HasSyncTarget() && ticks % RoundEvery() != 0) continue;
    auto owed = seams_.futile_rounds_owed.Get();
    // Both divisors must fit: with a cadence of 10 and f at 20, tick 10 is passed over and tick 20
    // runs. Testing f > 0 first avoids a modulo by zero.
    if (const int f = owed ? (*owed)() : 0; f > 0 && ticks % f != 0) continue;
    if (SyncIsPaused() || !HasSyncTarget()) continue;
    // The loop runs the round itself, so its rounds never overlap.
    (void)SyncAllFor(catching_up ? kReasonTickCatchingUp : kReasonTick, false);
  }
}

void SyncRounds::SyncStartupChanges() {
  if (SyncIsPaused() || !HasSyncTarget()) return;
  parts_.cx.handlers.Start([this] { seams_.connect_peers(); });
  parts_.cx.handlers.Start([this] { (void)SyncAllUnlessRunningFor(kReasonStart); });
}

std::shared_ptr<SyncRounds::RoundRun> SyncRounds::Registered() const {
  base::MutexLock guard(round_mu_);
  return cur_round_;
}

// With `join`, a caller shares the registered round and its result; without it, the caller gets a
// round of its own, queued behind the one in progress.
base::Result<void> SyncRounds::SyncAllFor(std::string_view reason, bool join) {
  ++rounds_wanted_;
  // The count covers the waiting as well as the round, and drops on each way out; SyncWanted reads
  // it.
  absl::Cleanup unwant = [this] { --rounds_wanted_; };
  VaultContext& cx = parts_.cx;
  parts_.vault.WaitSettled();
  if (cx.Closing()) return base::Ok();
  if (join) {
    if (auto run = Registered()) return Join(run);
  }
  if (!parts_.records.SyncAllowed()) return ErrDeviceUnprotected;
  if (auto gone = seams_.gone_notice.Get(); gone && (*gone)()) return ErrVaultDeleted;

  auto run = std::make_shared<RoundRun>();
  std::shared_ptr<RoundRun> running;
  {
    base::MutexLock guard(round_mu_);
    // Looked up again under the lock, since another caller may have registered after the first
    // look.
    if (join && cur_round_ != nullptr) {
      running = cur_round_;
    } else {
      cur_round_ = run;
      cx.whole_round = true;
    }
  }
  if (running != nullptr) return Join(running);
  cx.cloud.RoundBegan();
  base::Result<void> result = base::Ok();
  {
    // Taken before full_mu_, so a queued round already holds its share of the sync lock while it
    // waits.
    SyncLock::Shared keys = cx.sync_lock.Share();
    std::lock_guard<std::mutex> full(full_mu_);
    result = RunRound(reason);
  }
  {
    base::MutexLock guard(round_mu_);
    // A queued round may have replaced this one: if B registers while A runs, A's end must leave B
    // registered and whole_round set.
    if (cur_round_ == run) {
      cur_round_ = nullptr;
      cx.whole_round = false;
    }
  }
  // Set after the registration is gone, so a joiner that wakes and asks again doesn't join this
  // finished round.
  run->done.set_value(result);
  return result;
}

// Blocks until the run's promise is set, so the task running that round must not call it.
base::Result<void> SyncRounds::Join(const std::shared_ptr<RoundRun>& run) {
  ++joins_;
  return run->result.get();
}

base::Result<void> SyncRounds::SyncAllUnlessRunningFor(std::string_view reason) {
  if (auto run = Registered()) return Join(run);
  return SyncAllFor(reason, true);
}

base::Result<void> SyncRounds::RunRound(std::string_view reason) {
  VaultContext& cx = parts_.cx;
  RoundReport report;
  state_.RoundBegan();
  // Taken before the body runs, so that a change recorded during the round is not counted as
  // carried by it.
  const Debt debt = RoundOwed();
  const auto began = clock_.Now();
  const std::string suffix = ReasonSuffix(reason);
  vlog::Debugf("[sync] whole-vault round begins{}", suffix);

  RunBody(report);
  const base::Result<void> first = report.First();
  LearnDeletion(first);
  const auto took = clock_.Now() - began;
  if (took > kSlowRound) {
    base::Logf("[sync] whole-vault round took {}ms ({}){}",
               std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), report.Stages(),
               suffix);
  }
  state_.NoteRoundCost(took);
  if (first.ok()) seams_.unmute_notices();
  // A round met the node when its bucket leg exchanged with it or the node's control link stood;
  // one that met neither synced nothing, whatever its legs reported.
  const bool reached = !HasNode() || report.Exchanged() || state_.Connected();
  state_.RoundEnded(true, first, reached);
  parts_.folder_pass();
  if (cx.blobs != nullptr) parts_.vault.TouchStoreState();
  if (first.ok()) {
    // Only a bucket leg that met the bucket carried the debt; a round without one sent nothing.
    if (report.Exchanged()) RoundCarried(debt);
    if (HasNode()) parts_.vault.ResumeOwedRotations();
  }
  LogSyncErr(first);
  RetryIfRefused(first);
  // The person who asked is told the truth: a round that met no node is no sync.
  if (first.ok() && !reached && reason == kReasonSyncNow) return ErrNodeNotReached;
  return first;
}

void SyncRounds::RunBody(RoundReport& report) {
  if (auto body = seams_.body.Get()) return (*body)(report);
  // With no body installed, a vault with a node reports an error, and one without a node ends with
  // an empty report.
  if (HasNode()) report.Report(ErrNoRoundWithNode);
}

void SyncRounds::LearnDeletion(const base::Result<void>& result) {
  if (auto gone = seams_.bucket_gone.Get(); !result.ok() && gone && (*gone)(result.error())) {
    saw_tombstone_ = true;
  }
  // Asked after successful rounds too, not only after a failed one.
  seams_.check_deleted_at_node();
}

SyncRounds::Debt SyncRounds::RoundOwed() const {
  const vsync::OutgoingChunks& unsent = parts_.cx.docs->unsent();
  return Debt{unsent.UnsentKeys(), unsent.OverflowMark()};
}

void SyncRounds::RoundCarried(const Debt& debt) {
  vsync::OutgoingChunks& unsent = parts_.cx.docs->unsent();
  // Drops only the keys noted at the start; anything still unsent afterwards asks for a push.
  unsent.Sent(debt.keys);
  const bool cleared = unsent.ClearOverflow(debt.mark);
  if (!debt.keys.empty() || cleared || unsent.HasUnsent()) parts_.push_soon();
  if (cleared) state_.Moved();
}

void SyncRounds::SetSyncPaused(bool paused) {
  // The flag goes up before the sessions close, so whatever checks it meanwhile already sees the
  // pause. Resuming starts no round here.
  parts_.cx.cloud.SetPaused(paused);
  if (paused) seams_.close_sessions();
}

bool SyncRounds::SyncIsPaused() const { return parts_.cx.cloud.Paused(); }

bool SyncRounds::HasNode() const { return parts_.cx.cloud.HasCloudURL(); }

bool SyncRounds::HasSyncTarget() const {
  auto sessions = seams_.sessions.Get();
  // A live session is a target by itself, so a vault without a node still gets rounds.
  if (sessions && (*sessions)() > 0) return true;
  return HasNode();
}

void SyncRounds::SetWindowFocused(bool focused) {
  seams_.presence_attention(focused);
  // The exchange lets only a change from unfocused to focused go on; a repeated focus event starts
  // nothing.
  const bool was = window_focused_.exchange(focused);
  if (was || !focused || !RoundOwedOnFocus()) return;
  parts_.cx.handlers.Start([this] { (void)SyncAllUnlessRunningFor(kReasonFocus); });
}

bool SyncRounds::RoundOwedOnFocus() const {
  if (SyncIsPaused()) return false;
  const int64_t at = state_.LastWholeRound().second;
  if (at == 0) return true;
  // A round that ended 59,999 ms ago is still fresh; at 60,000 ms a new one is owed.
  return clock_.UnixMillis() - at >= std::chrono::milliseconds(kTick).count();
}

bool SyncRounds::WholeRoundRunning() const { return Registered() != nullptr; }

bool SyncRounds::SyncWanted() const {
  // After failed runs with no connection, a waiting round doesn't count as wanted.
  const bool out_of_reach = state_.FailedRuns() > 0 && !state_.Connected();
  return rounds_wanted_ > 0 && !out_of_reach;
}

void SyncRounds::LogSyncErr(const base::Result<void>& result) {
  const std::string text = result.ok() ? std::string() : result.error().Text();
  {
    base::MutexLock guard(mu_);
    // Logs changes only: the same failure in a row appears once, and a success is logged only
    // after a failure.
    if (text == last_sync_err_) return;
    last_sync_err_ = text;
  }
  if (text.empty()) {
    base::Log("[sync] recovered");
  } else {
    base::Logf("[sync] round failed: {}", text);
  }
}

void SyncRounds::UnsentOverflowed() {
  if (parts_.cx.Closing() || !HasNode()) return;
  parts_.poke_soon();
  state_.Moved();
}

// Gathers the facts held outside the round state on each call, then lets the state compute the
// record from them.
SyncStateRecord SyncRounds::SyncState() const {
  const VaultContext& cx = parts_.cx;
  SyncFacts facts;
  facts.has_node = HasNode();
  facts.unsent = cx.docs->unsent().HasUnsent();
  facts.written = parts_.vault.StoreWritten();
  facts.refused = static_cast<int64_t>(cx.docs->ingest().RefusedChunks().size());
  return state_.Compute(facts);
}

}  // namespace tavry::reconcile
