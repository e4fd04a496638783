#include "tavry/service/deep_links.h"

#include <mutex>

#include "tavry/config/events.h"

namespace tavry {
namespace {

std::mutex g_mu;
std::string g_pending;  // guarded by g_mu
bool g_taken = false;   // guarded by g_mu; never returns to false

}  // namespace

void DeliverDeepLink(const std::string& link) {
  if (link.size() < 8 || link.compare(0, 8, "tavry://") != 0) return;
  bool taken;
  {
    std::lock_guard lock(g_mu);
    taken = g_taken;
    if (!taken) g_pending = link;
  }
  if (taken) EmitEvent("deeplink:url", appshell::Json::array({link}));
}

std::string TakePendingDeepLink() {
  std::lock_guard lock(g_mu);
  g_taken = true;
  return std::exchange(g_pending, std::string());
}

}  // namespace tavry
