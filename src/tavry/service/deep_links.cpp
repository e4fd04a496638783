/*
 * Holds or broadcasts an arriving link according to one flag, which is read and set under the same
 * lock as the waiting link, so one racing with the page's first ask is either returned or
 * broadcast.
 */
#include "tavry/service/deep_links.h"

#include "base/mutex.h"
#include "tavry/config/events.h"

namespace tavry {
namespace {

base::Mutex g_mu;
std::string g_pending ABSL_GUARDED_BY(g_mu);
bool g_taken ABSL_GUARDED_BY(g_mu) = false;  // never returns to false

}  // namespace

void DeliverDeepLink(const std::string& link) {
  if (link.size() < 8 || link.compare(0, 8, "tavry://") != 0) return;
  bool taken;
  {
    base::MutexLock lock(g_mu);
    taken = g_taken;
    if (!taken) g_pending = link;
  }
  if (taken) EmitEvent("deeplink:url", appshell::Json::array({link}));
}

std::string TakePendingDeepLink() {
  base::MutexLock lock(g_mu);
  g_taken = true;
  return std::exchange(g_pending, std::string());
}

}  // namespace tavry
