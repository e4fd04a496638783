#include "tavry/host/background_passes.h"

#include "base/context.h"
#include "desktop/power_supply.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "tavry/host/device_load.h"
#include "tavry/host/index_loop.h"
#include "tavry/host/model_catalogue.h"
#include "tavry/host/ocr_models.h"
#include "tavry/host/vault_index.h"
#include "tavry/host/vault_ocr.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

// Once the vault has been open for 2 s, the text index is brought up to date, so the first
// search does not pay for it.
bool PrewarmAfterDelay(std::stop_token stop, const RuntimePtr& rt) {
  if (!base::SleepCtx(stop, std::chrono::seconds(2))) return false;
  rt->PrewarmSearch();
  return true;
}

// The default pass: the prewarm, then the vault's index loop with the plan of the device load.
IndexPass DefaultIndexPass(VaultService& svc) {
  return [&svc](std::stop_token stop, const RuntimePtr& rt) {
    if (!PrewarmAfterDelay(stop, rt)) return;
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    if (c == nullptr) return;
    VaultIndex vault(svc, rt, std::move(c));
    RunIndexLoop(stop, {vault, svc.models(), SystemWaitClock()},
                 SearchPlanFor(CurrentDeviceLoad()));
  };
}

}  // namespace

BackgroundPasses::BackgroundPasses(VaultService& host)
    : host_(host),
      index_pass_(std::make_shared<const IndexPass>(DefaultIndexPass(host))),
      ocr_pass_(std::make_shared<const IndexPass>(
          OcrPass(host, SystemWaitClock(),
                  [models = BuildCatalogue()](const base::Context& ctx) {
                    return OpenOcrModel(ctx, models.Named(kOcrModelName), WindowsSink(),
                                        models.ort_library);
                  }))),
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
