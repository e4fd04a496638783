// Devices of one vault in one test process, each a whole vault (coordinator, engine, store) in a
// folder of its own with node links of its own and the vault's round part attached, and the dev
// node in this process over TLS with a private CA: every device trusts the others' signing keys.
#ifndef TAVRY_SYNCROUND_DEVICES_TEST_UTIL_H_
#define TAVRY_SYNCROUND_DEVICES_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devnode/node.h"
#include "nodelinks/node_links.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/manual_sync_clock_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "syncround/vault_round.h"
#include "twodev/device.h"
#include "vaultlinks/vault_links.h"
#include "vsync/keys/keyring_file.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::syncround::testing {

using reconcile::Eventually;

// Rewrites the device's keyring file with `change` applied.
inline void RewriteKeyring(const reconcile::TestDir& dir,
                           const std::function<void(vsync::KeyringFile&)>& change) {
  const std::string path = dir.hidden() + "/keyring.json";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto file = vsync::ParseKeyring(text.str());
  ASSERT_TRUE(file.ok()) << file.error().Text();
  change(*file);
  std::ofstream(path, std::ios::trunc) << vsync::MarshalKeyring(*file);
}

struct Device {
  reconcile::TestDir dir;
  std::unique_ptr<nodelinks::NodeLinks> links = std::make_unique<nodelinks::NodeLinks>();
  std::unique_ptr<reconcile::Coordinator> vault;  // closed before its links
  // The vault's sync clock when the test moves it (manual_clocks_); null otherwise.
  std::shared_ptr<reconcile::ManualSyncClock> clock;

  VaultRound& round() { return *VaultRound::Of(*vault); }
  vsync::DeviceID id() const { return vault->DeviceId(); }
};

class Devices : public ::testing::Test {
 protected:
  // `count` devices of one vault at a node started with `faults`; each opened and syncing with
  // the node unless `open` is false.
  void Make(size_t count, devnode::Faults faults = {}, bool open = true) {
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    for (size_t i = 0; i < count; ++i) devices_.emplace_back();
    std::vector<std::string> roots;
    for (Device& d : devices_) roots.push_back(d.dir.root());
    if (auto made = twodev::MakeDevices(roots); !made.ok()) FAIL() << made.error().Text();
    for (Device& d : devices_) {
      ASSERT_TRUE(reconcile::StampNewVaultFolder(d.dir.hidden()).ok());
    }
    StartNode(faults);
    if (!open) return;
    for (Device& d : devices_) OpenDevice(d);
    TrustAll();
  }
  void StartNode(devnode::Faults faults = {}) {
    devnode::Options options;
    options.tls_cert = pki_.node_cert;
    options.tls_key = pki_.node_key;
    options.data = pki_.dir + "/data";
    options.faults = faults;
    if (!port_.empty()) options.listen = "127.0.0.1:" + port_;
    auto node = devnode::Node::Start(std::move(options));
    ASSERT_TRUE(node.ok()) << node.error().Text();
    node_ = *std::move(node);
    for (const auto& [transport, address] : node_->Addresses()) {
      if (transport == "tls") address_ = "localhost:" + address.substr(address.rfind(':') + 1);
      if (transport == "tcp") port_ = address.substr(address.rfind(':') + 1);
    }
  }
  void OpenDevice(Device& d) {
    reconcile::OpenOptions options = reconcile::Fast();
    nodelinks::NodeLinks* links = d.links.get();
    options.attach = [this, links, &d](reconcile::Coordinator& vault,
                                       reconcile::VaultSeams& seams) {
      VaultRound::AttachTo(vault, vaultlinks::VaultLinks::AttachTo(vault, *links), seams);
      if (attach_more_) attach_more_(vault, seams, d);
    };
    if (manual_clocks_) {
      d.clock = std::make_shared<reconcile::ManualSyncClock>();
      options.sync_clock = d.clock;
    }
    d.vault = reconcile::OpenSettled(d.dir, std::move(options));
    d.vault->sync().cloud().SetCloudURL(tcp_          ? "tcp://127.0.0.1:" + port_
                                        : tls_scheme_ ? "tls://" + address_
                                                      : address_);
  }
  void TrustAll() {
    for (Device& d : devices_) {
      for (Device& other : devices_) {
        if (&d == &other || !d.vault || !other.vault) continue;
        const vsync::DeviceID id = other.id();
        reconcile::Inside(*d.vault).device_keys().Publish(
            id, *reconcile::Inside(*other.vault).device_keys().SigningKey(id));
      }
    }
  }
  ~Devices() override {
    CloseDevices();
    devices_.clear();
    node_.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }

  // Closes every device's vault. A fixture built on this one whose members the vaults use (an
  // identity folder, say) calls it from its destructor, before those members go.
  void CloseDevices() {
    for (Device& d : devices_) d.vault.reset();
  }

  Device& dev(size_t i) { return devices_[i]; }
  base::Result<void> Round(size_t i) {
    return dev(i).vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false);
  }
  // Device i's poke rounds wait an hour, so that only its own rounds and news move it.
  void HoldPokeRounds(size_t i) {
    reconcile::Pacing pacing = *dev(i).vault->sync().pacing().Pace();
    pacing.poke_sync = std::chrono::hours(1);
    dev(i).vault->sync().pacing().Set(pacing);
  }
  // Waits until device i's node presence linked it.
  bool Linked(size_t i) {
    return Eventually([&] { return dev(i).round().NodeLinked(); });
  }

  // The index of `d` among the devices.
  size_t IndexOf(const Device& d) const {
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (&devices_[i] == &d) return i;
    }
    return 0;
  }
  // Waits until every device holds a home-scope session with every other.
  bool EverySessionLive() {
    const vsync::VaultID home = dev(0).vault->VaultId();
    return Eventually([&] {
      for (size_t i = 0; i < devices_.size(); ++i) {
        for (size_t j = 0; j < devices_.size(); ++j) {
          if (i != j && !dev(i).round().sessions().Get(home, dev(j).id())) return false;
        }
      }
      return true;
    });
  }

  // Parts of later layers each device attaches after the round's.
  std::function<void(reconcile::Coordinator&, reconcile::VaultSeams&, Device&)> attach_more_;
  wsconn::TestPki pki_;
  std::unique_ptr<devnode::Node> node_;
  std::string address_, port_;
  bool tcp_ = false;            // the devices dial the node's fixed TCP port, which a restart keeps
  bool tls_scheme_ = false;     // the node's TLS address set with its scheme, as a person gives it
  bool manual_clocks_ = false;  // each device's sync clock moves only when the test moves it
  std::deque<Device> devices_;  // closed first, while the node and folders stand
};

}  // namespace tavry::syncround::testing

#endif  // TAVRY_SYNCROUND_DEVICES_TEST_UTIL_H_
