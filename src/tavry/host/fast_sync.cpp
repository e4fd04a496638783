// The fast-sync choice and the background holds.
#include <memory>
#include <mutex>

#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/background_holds.h"

namespace tavry {

bool BackgroundHolds::FastSync() const { return LoadAppConfig().fast_sync; }

void BackgroundHolds::SetFastSync(bool on) { SetFastSyncPref(on); }

// The caller holds holds_mu_. One hold serves both reasons, and kind is true only while the
// connection asks for it. With one round running, turning the connection on keeps active true and
// flips kind to true; turning it off flips kind back, and the end of the round then clears active.
void BackgroundHolds::ApplyHoldRule() {
  const bool wanted = holds_.rounds > 0 || holds_.connection;
  if (wanted && (!holds_.active || holds_.kind != holds_.connection)) {
    holds_.active = true;
    holds_.kind = holds_.connection;
  } else if (!wanted && holds_.active) {
    holds_.active = false;
    holds_.kind = false;
  }
}

std::function<void()> BackgroundHolds::HoldForRound() {
  {
    base::MutexLock lock(holds_mu_);
    ++holds_.rounds;
    ApplyHoldRule();
  }
  // Shared by every copy of the returned function, so the round is given back once however often
  // they are called. The function keeps a bare this, so the BackgroundHolds must outlive it.
  auto given_back = std::make_shared<std::once_flag>();
  return [this, given_back] {
    std::call_once(*given_back, [this] {
      base::MutexLock lock(holds_mu_);
      --holds_.rounds;
      ApplyHoldRule();
    });
  };
}

void BackgroundHolds::HoldConnection(bool on) {
  base::MutexLock lock(holds_mu_);
  holds_.connection = on;
  ApplyHoldRule();
}

BackgroundHolds::HoldState BackgroundHolds::Holds() const {
  base::MutexLock lock(holds_mu_);
  return holds_;
}

}  // namespace tavry
