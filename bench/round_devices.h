// What the benchmarks of rounds between devices of one vault share: a device with its own node
// links and its vault, opened with the round part attached, the trust between two devices, and a
// device's home bucket client held on its idle link.
#ifndef TAVRY_BENCH_ROUND_DEVICES_H_
#define TAVRY_BENCH_ROUND_DEVICES_H_

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "nodelinks/node_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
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
    options.attach = [mine, more](tavry::reconcile::Coordinator& v, tavry::reconcile::VaultSeams&) {
      tavry::syncround::VaultRound::AttachTo(v, tavry::vaultlinks::VaultLinks::AttachTo(v, *mine));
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
