// How much history this device keeps of its notes for one vault folder: all of it, or, with
// thinning on, only the changes of the last `days` days, the rest kept at the vault's node. The
// choice lives in the folder's sealed local settings ("historyThin", "historyDays") and is never
// synced.
#ifndef TAVRY_RECONCILE_HISTORY_POLICY_H_
#define TAVRY_RECONCILE_HISTORY_POLICY_H_

#include <chrono>
#include <string>

#include "base/result.h"
#include "localsettings/localsettings.h"

namespace tavry::reconcile {

inline const base::Error ErrNegativeWindow =
    base::Error::New("reconcile: a history window cannot be negative");

struct HistoryPolicy {
  bool thin = false;
  int days = 0;  // 0 or less: the default window of 30 days
  std::chrono::milliseconds Window() const {
    return std::chrono::hours(24) * (days > 0 ? days : 30);
  }
  friend bool operator==(const HistoryPolicy&, const HistoryPolicy&) = default;
};

// The stored policy; thinning off when the settings cannot be read.
HistoryPolicy LoadHistoryPolicy(const std::string& root, localsettings::Sealer* seal);
// Updates the two keys, keeping every other local setting.
base::Result<void> PersistHistoryPolicy(const std::string& root, localsettings::Sealer* seal,
                                        const HistoryPolicy& policy);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_HISTORY_POLICY_H_
