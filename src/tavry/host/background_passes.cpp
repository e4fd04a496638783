#include "tavry/host/background_passes.h"

#include <condition_variable>
#include <mutex>

#include "desktop/power_supply.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "tavry/host/device_load.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

// The default pass: once the vault has been open for 2 s, the text index is brought up to date,
// so the first search does not pay for it.
void PrewarmAfterDelay(std::stop_token stop, const RuntimePtr& rt) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  if (cv.wait_for(lock, stop, std::chrono::seconds(2), [] { return false; })) return;
  if (stop.stop_requested()) return;
  rt->PrewarmSearch();
}

}  // namespace

BackgroundPasses::BackgroundPasses(VaultService& host)
    : host_(host),
      index_pass_(std::make_shared<const IndexPass>(PrewarmAfterDelay)),
      power_probe_(
          std::make_shared<const std::function<bool()>>([] { return desktop::MainsPowered(); })) {}

void BackgroundPasses::SetIndexPass(IndexPass pass) {
  index_pass_.store(pass ? std::make_shared<const IndexPass>(std::move(pass)) : nullptr);
}

void BackgroundPasses::SetOcrPass(IndexPass pass) {
  ocr_pass_.store(pass ? std::make_shared<const IndexPass>(std::move(pass)) : nullptr);
}

void BackgroundPasses::SetPowerProbe(std::function<bool()> probe) {
  power_probe_.store(probe ? std::make_shared<const std::function<bool()>>(std::move(probe))
                           : nullptr);
}

void BackgroundPasses::ApplyDeviceLoad() {
  for (const RuntimePtr& rt : host_.AllRuntimes()) {
    if (rt->Coordinator() == nullptr) continue;
    // Restarting waits for the running pass to stop; the caller does not.
    host_.tasks().Go([rt] { rt->StartIndexing(); });
  }
}

void BackgroundPasses::FollowNetwork(bool metered) {
  for (const RuntimePtr& rt : host_.AllRuntimes()) {
    if (auto c = rt->Coordinator()) c->fetching().SetNetworkMetered(metered);
  }
}

}  // namespace tavry
