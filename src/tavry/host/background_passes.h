// BackgroundPasses: the passes every open vault runs in the background (the text index and the
// picture text) and the device's conditions its coordinator follows: the device load, mains power
// and a metered network.
//
//   svc.passes().SetIndexPass([](std::stop_token stop, const RuntimePtr& rt) { ... });
//   svc.passes().ApplyDeviceLoad();   // after the level changed
//
// Thread safety: any thread; each setting is swapped whole, and a runtime reads the one in force
// when it starts its passes or wires its coordinator.
#ifndef TAVRY_TAVRY_HOST_BACKGROUND_PASSES_H_
#define TAVRY_TAVRY_HOST_BACKGROUND_PASSES_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "tavry/host/host_call.h"

namespace tavry {

class VaultService;

// The pass a runtime runs in the background once its coordinator is open; it must return soon
// after `stop` is requested. The runtime is the pass's to keep alive.
using IndexPass = std::function<void(std::stop_token stop, const RuntimePtr& rt)>;

class BackgroundPasses {
 public:
  // `host` owns the passes and outlives them. The index pass brings the text index up to date
  // 2 s after open; the power probe reads the power-supply class in sysfs.
  explicit BackgroundPasses(VaultService& host);
  BackgroundPasses(const BackgroundPasses&) = delete;
  BackgroundPasses& operator=(const BackgroundPasses&) = delete;

  // Replaces the background pass.
  void SetIndexPass(IndexPass pass);
  // The picture-text pass, run beside the index pass while OcrAllowed(); by default the vault's
  // OCR loop on the model the build names.
  void SetOcrPass(IndexPass pass);
  // Replaces the probe every coordinator asks whether the device runs on mains power;
  // coordinators opened before keep theirs.
  void SetPowerProbe(std::function<bool()> probe);
  // Restarts the background pass of every vault whose coordinator is open, each on a task of
  // its own, so that a new device load level takes hold; does not wait for them.
  void ApplyDeviceLoad();
  // Passes the network's metered state to every vault whose coordinator is open; a coordinator
  // opened later reads the process-wide state itself.
  void FollowNetwork(bool metered);
  // How often each open vault's organisation upkeep ticks (30 s unless a test shortens it);
  // vaults opened before keep theirs.
  void SetOrgTick(std::chrono::milliseconds tick) { org_tick_ = tick; }
  std::chrono::milliseconds OrgTick() const { return org_tick_; }

 private:
  friend class VaultRuntime;  // reads the passes and the probe in force

  VaultService& host_;
  std::atomic<std::shared_ptr<const IndexPass>> index_pass_;
  std::atomic<std::shared_ptr<const IndexPass>> ocr_pass_;
  std::atomic<std::shared_ptr<const std::function<bool()>>> power_probe_;
  std::atomic<std::chrono::milliseconds> org_tick_{std::chrono::milliseconds(30'000)};
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_BACKGROUND_PASSES_H_
