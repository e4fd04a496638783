// What the benchmarks of rounds between devices of one vault share: a device with its own node
// links and its vault, opened with the round part attached, the trust between two devices, and a
// device's home bucket client held on its idle link.
#ifndef TAVRY_BENCH_ROUND_DEVICES_H_
#define TAVRY_BENCH_ROUND_DEVICES_H_

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nodelinks/node_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/folder_version.h"
#include "syncround/vault_round.h"
#include "twodev/device.h"
#include "vaultlinks/vault_links.h"

namespace round_bench {

// Ends the benchmark with `what` when `ok` does not hold.
inline void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "round bench: %s\n", what);
    std::abort();
  }
}

struct Device {
  std::string root;
  std::unique_ptr<tavry::nodelinks::NodeLinks> links =
      std::make_unique<tavry::nodelinks::NodeLinks>();
  std::unique_ptr<tavry::reconcile::Coordinator> vault;

  // Opens the vault at `root` with the round part on the device's links (and then the parts
  // `more` attaches), settled, its node at `address`.
  tavry::reconcile::Coordinator& Open(
      const std::string& address,
      std::function<void(tavry::reconcile::Coordinator&)> more = nullptr) {
    tavry::reconcile::OpenOptions options;
    tavry::nodelinks::NodeLinks* mine = links.get();
    options.attach = [mine, more](tavry::reconcile::Coordinator& v,
                                  tavry::reconcile::VaultSeams& seams) {
      tavry::syncround::VaultRound::AttachTo(v, tavry::vaultlinks::VaultLinks::AttachTo(v, *mine),
                                             seams);
      if (more) more(v);
    };
    auto opened = tavry::reconcile::Coordinator::Open(root, std::move(options));
    Require(opened.ok(), "a vault did not open");
    vault = std::move(*opened);
    Require(vault->WaitSettled(), "a vault did not settle");
    vault->sync().cloud().SetCloudURL(address);
    return *vault;
  }
};

// Makes devices of one vault at `roots`, stamped, and appends each to `devices` opened on links of
// its own and linked to the node at `address`.
inline void OpenLinkedDevices(const std::vector<std::string>& roots, const std::string& address,
                              std::vector<std::unique_ptr<Device>>& devices) {
  Require(tavry::twodev::MakeDevices(roots).ok(), "the devices were not made");
  for (const std::string& root : roots) {
    Require(tavry::reconcile::StampNewVaultFolder(root + "/.tavry").ok(),
            "a folder was not stamped");
    devices.push_back(std::make_unique<Device>());
    devices.back()->root = root;
    tavry::reconcile::Coordinator& vault = devices.back()->Open(address);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!tavry::syncround::VaultRound::Of(vault)->NodeLinked()) {
      Require(std::chrono::steady_clock::now() < until, "not linked");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// Each of the two trusts the other's signing key, as paired devices do.
inline void Trust(tavry::reconcile::Coordinator& a, tavry::reconcile::Coordinator& b) {
  for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const tavry::vsync::DeviceID id = y->DeviceId();
    tavry::reconcile::Inside(*x).device_keys().Publish(
        id, *tavry::reconcile::Inside(*y).device_keys().SigningKey(id));
  }
}

// The device's home bucket client on its idle link, handed back at the end.
struct HomeClient {
  explicit HomeClient(tavry::reconcile::Coordinator& vault)
      : home(vault.sync().home_round()), held(home.Hold(vault.sync().CloudSnapshot().address)) {
    Require(held.link != nullptr, "no link");
  }
  ~HomeClient() { home.Release(std::move(held)); }
  HomeClient(const HomeClient&) = delete;
  HomeClient& operator=(const HomeClient&) = delete;
  template <typename Peer>
  Peer& As() {
    auto* peer = dynamic_cast<Peer*>(&held.link->Home());
    Require(peer != nullptr, "the client lacks an operation");
    return *peer;
  }
  tavry::reconcile::HomeRound& home;
  tavry::reconcile::HeldLink held;
};

}  // namespace round_bench

#endif  // TAVRY_BENCH_ROUND_DEVICES_H_
