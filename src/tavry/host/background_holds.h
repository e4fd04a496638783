// BackgroundHolds: the fast-sync choice, and the holds that keep the process running in the
// background while a round or a connection needs it.
//
//   std::function<void()> give_back = svc.holds().HoldForRound();
//   ...  // the round
//   give_back();
//
// Thread safety: any thread; the holds are kept under their own lock.
#ifndef TAVRY_TAVRY_HOST_BACKGROUND_HOLDS_H_
#define TAVRY_TAVRY_HOST_BACKGROUND_HOLDS_H_

#include <cstdint>
#include <functional>

#include "base/mutex.h"

namespace tavry {

class BackgroundHolds {
 public:
  BackgroundHolds() = default;
  BackgroundHolds(const BackgroundHolds&) = delete;
  BackgroundHolds& operator=(const BackgroundHolds&) = delete;

  bool FastSync() const;
  // Stores the choice; the notices' pacing follows it (SetFastNotices of tavry/notices).
  void SetFastSync(bool on);
  // A round hold, given back by the step answered (once, however often it runs). The holds
  // must outlive the step.
  std::function<void()> HoldForRound();
  void HoldConnection(bool on);
  struct HoldState {
    int64_t rounds = 0;
    bool connection = false, active = false, kind = false;
  };
  HoldState Holds() const;

 private:
  void ApplyHoldRule() ABSL_EXCLUSIVE_LOCKS_REQUIRED(holds_mu_);

  mutable base::Mutex holds_mu_;
  HoldState holds_ ABSL_GUARDED_BY(holds_mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_BACKGROUND_HOLDS_H_
