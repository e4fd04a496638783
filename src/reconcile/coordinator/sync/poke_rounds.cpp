// Poke rounds: a whole-vault round asked for by the node's poke, an overflowed unsent set or a
// peer's nameless news, started once no round runs and never sooner after the last one than its
// duty gap, so that pokes in a loop cannot keep the vault busy with rounds.
#include <algorithm>

#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/sync/sync_rounds.h"

namespace tavry::reconcile {
namespace {

constexpr auto kLongestDutyGap = std::chrono::seconds(30);

}  // namespace

SyncRounds::Clock::duration SyncRounds::PokeRoundOwedIn() const {
  const auto [took, ended_at] = state_.LastWholeRound();
  const int duty = pacing_.Pace()->poke_duty;
  if (took <= Clock::duration::zero() || ended_at == 0 || duty <= 0) return {};
  const Clock::duration gap = std::min<Clock::duration>(
      took * duty, std::chrono::duration_cast<Clock::duration>(kLongestDutyGap));
  const auto since = std::chrono::milliseconds(clock_.UnixMillis() - ended_at);
  return since < gap ? gap - since : Clock::duration::zero();
}

void SyncRounds::SchedulePokeSync(std::string reason, PokeDone done) {
  {
    base::MutexLock guard(poke_mu_);
    if (done) poke_waiters_.push_back(std::move(done));
    if (poke_armed_) return;
    poke_armed_ = true;
    poke_reason_ = std::move(reason);
  }
  const Clock::time_point start = clock_.Now();
  clock_.After(pacing_.Pace()->poke_sync, [this, start] { PokeCheck(start); });
}

void SyncRounds::PokeCheck(Clock::time_point start) {
  // A close leaves the request armed: nothing may start any more.
  if (parts_.cx.Closing()) return;
  const Clock::duration interval = pacing_.Pace()->poke_sync;
  auto again = [this, start](Clock::duration after) {
    clock_.After(after, [this, start] { PokeCheck(start); });
  };
  if (const Clock::duration rest = interval - (clock_.Now() - start); rest > rest.zero()) {
    return again(rest);
  }
  if (WholeRoundRunning()) return again(interval);
  if (const Clock::duration owed = PokeRoundOwedIn(); owed > owed.zero()) return again(owed);
  std::string reason;
  std::vector<PokeDone> waiters;
  {
    base::MutexLock guard(poke_mu_);
    poke_armed_ = false;
    reason.swap(poke_reason_);
    waiters.swap(poke_waiters_);
  }
  parts_.cx.handlers.Start([this, reason = std::move(reason), waiters = std::move(waiters)] {
    const base::Result<void> round = SyncAllFor(reason, false);
    for (const PokeDone& done : waiters) done(round);
  });
}

}  // namespace tavry::reconcile
