// Refused rounds: a whole-vault round that another of the vault's devices refused a session in is
// tried again soon. A device just paired meets this first: its first rounds dial a device that
// has not yet taken it up, which then does within seconds; without a retry, the failure would
// stand in the sync state until the next round of the loop's cadence, minutes away, although the
// devices sync by then. The tries back off and are bounded, so a device that keeps refusing
// costs a few cheap rounds and no more until a round succeeds.
#include <algorithm>

#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "vlog/vlog.h"

namespace tavry::reconcile {
namespace {

constexpr auto kFirstRefusedRetry = std::chrono::seconds(2);
constexpr auto kLongestRefusedRetry = std::chrono::seconds(16);
constexpr int kRefusedTries = 10;

}  // namespace

void SyncRounds::RetryIfRefused(const base::Result<void>& result) {
  auto refused = seams_.peer_refused.Get();
  Clock::duration delay{};
  {
    base::MutexLock guard(refused_mu_);
    if (result.ok()) {
      refused_tries_ = 0;
      return;
    }
    if (!refused || !(*refused)(result.error()) || refused_armed_ ||
        refused_tries_ >= kRefusedTries) {
      return;
    }
    delay = std::min<Clock::duration>(kFirstRefusedRetry * (1 << std::min(refused_tries_, 4)),
                                      kLongestRefusedRetry);
    ++refused_tries_;
    refused_armed_ = true;
  }
  vlog::Debugf("[sync] a device refused this round's session; another round in {}ms",
               std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
  clock_.After(delay, [this] {
    {
      base::MutexLock guard(refused_mu_);
      refused_armed_ = false;
    }
    if (parts_.cx.Closing() || SyncIsPaused()) return;
    // A round running by then answers for this one; if a peer refused it too, it arms the next.
    parts_.cx.handlers.Start([this] { (void)SyncAllUnlessRunningFor(kReasonRefusedRetry); });
  });
}

}  // namespace tavry::reconcile
