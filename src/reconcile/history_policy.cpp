/*
 * Carries the history choice between HistoryPolicy and the folder's local settings; loading hides
 * a read failure behind the defaults, while persisting passes an update failure to the caller.
 */
#include "reconcile/history_policy.h"

namespace tavry::reconcile {

HistoryPolicy LoadHistoryPolicy(const std::string& root, localsettings::Sealer* seal) {
  auto settings = localsettings::Read(root, seal);
  if (!settings.ok()) return {};
  return {settings->history_thin, int(settings->history_days)};
}

base::Result<void> PersistHistoryPolicy(const std::string& root, localsettings::Sealer* seal,
                                        const HistoryPolicy& policy) {
  auto updated = localsettings::Update(root, seal, [&](localsettings::Settings& s) {
    s.history_thin = policy.thin;
    // The day count passes through as given; Window() is what maps 0 or less to 30 days.
    s.history_days = policy.days;
  });
  if (!updated.ok()) return updated.error();
  return base::Ok();
}

}  // namespace tavry::reconcile
