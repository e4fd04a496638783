// The program's one set of node links: every vault it opens registers on it, so vaults that sync
// with one node share one connection to it, which ends with the last of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "absl/cleanup/cleanup.h"
#include "nodelinks/node_links.h"
#include "nodelinks/node_links_test_util.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/host/vault_host_test_util.h"
#include "twodev/twodev.h"
#include "vaultlinks/vault_links.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using nodelinks::testing::kStateWait;
using vaultlinks::VaultLinks;

class VaultNodeLinksTest : public testing::HostTest {
 protected:
  // A new vault in folder `name`, shown by window `view`, syncing with `address`.
  std::shared_ptr<reconcile::Coordinator> Opened(const std::string& name, appshell::ViewId view,
                                                 const std::string& address) {
    auto info = Svc().folders().CreateVault({view}, Folder(name));
    EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error().Text());
    std::shared_ptr<reconcile::Coordinator> vault = Svc().CoordinatorWait({view}, 30s).coord;
    if (vault != nullptr) vault->sync().cloud().SetCloudURL(address);
    return vault;
  }
  // Closes the runtime of `vault` and returns once it closed.
  void Stop(const std::shared_ptr<reconcile::Coordinator>& vault) {
    std::promise<void> closed;
    Svc().StopVault(Svc().RuntimeByRoot(vault->Root()), [&] { closed.set_value(); });
    ASSERT_EQ(closed.get_future().wait_for(kStateWait), std::future_status::ready);
  }
};

TEST_F(VaultNodeLinksTest, TwoOpenVaultsShareOneConnectionPerNode) {
  std::unique_ptr<devnode::Node> node = nodelinks::testing::StartNode();
  ASSERT_TRUE(node);
  const std::string address = nodelinks::testing::TcpAddress(*node);
  // A new vault's first round goes to the node the settings name: this one, never the default
  // node past this machine, whose dial would still be pending when the address changes.
  setenv("TAVRY_CLOUD_ADDR", address.c_str(), 1);
  absl::Cleanup unset = [] { unsetenv("TAVRY_CLOUD_ADDR"); };
  std::shared_ptr<reconcile::Coordinator> first = Opened("Work", 1, address);
  std::shared_ptr<reconcile::Coordinator> second = Opened("Home", 2, address);
  ASSERT_TRUE(first && second);
  ASSERT_NE(first->sync().CloudSnapshot().id, second->sync().CloudSnapshot().id);

  std::shared_ptr<cloudmux::Session> link = VaultLinks::Of(*first)->Register();
  ASSERT_TRUE(link);
  EXPECT_EQ(VaultLinks::Of(*second)->Register(), link);
  EXPECT_EQ(node->counters().Of('M').connections, 1u);
  EXPECT_EQ(Svc().node_links().AllLinkURLs(), std::vector<std::string>{address});

  Stop(first);
  EXPECT_FALSE(link->WaitDone(std::chrono::steady_clock::now()));
  EXPECT_EQ(Svc().node_links().AllLinkURLs(), std::vector<std::string>{address});
  Stop(second);
  EXPECT_TRUE(link->WaitDone(std::chrono::steady_clock::now() + kStateWait));
  EXPECT_TRUE(Svc().node_links().AllLinkURLs().empty());
  EXPECT_EQ(node->counters().Of('M').connections, 1u);
}

// The page's sync operations answer from the vault's round: sync now runs a round with the node,
// the vault's names are registered there, and the devices it reached and saw are the round's.
TEST_F(VaultNodeLinksTest, SyncOperationsAnswerFromTheRound) {
  std::unique_ptr<devnode::Node> node = nodelinks::testing::StartNode();
  ASSERT_TRUE(node);
  const std::string address = nodelinks::testing::TcpAddress(*node);
  setenv("TAVRY_CLOUD_ADDR", address.c_str(), 1);
  std::shared_ptr<reconcile::Coordinator> vault = Opened("Work", 1, address);
  ASSERT_TRUE(vault);
  const uint64_t before = node->counters().BucketRequests();
  EXPECT_TRUE(Svc().ops().SyncAllFor(*vault, "Sync now", false).ok());
  EXPECT_GT(node->counters().BucketRequests(), before);
  EXPECT_TRUE(reconcile::Eventually([&] { return Svc().ops().NodeLinked(*vault); }));
  // Alone in its vault: nobody to reach, nobody seen.
  EXPECT_TRUE(Svc().ops().LastReach(*vault).empty());
  EXPECT_TRUE(Svc().ops().DeviceLastSeen(*vault).empty());
  // Its keyring lists this device alone, under the device's own label.
  std::vector<RingDevice> devices = Svc().ops().Devices(*vault);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].self);
  EXPECT_EQ(devices[0].id, vault->DeviceId());
  EXPECT_FALSE(devices[0].name.empty());
  Stop(vault);
}

// Two devices of one vault, each opened by a service of its own as two programs would: each lists
// the keyring's two devices by name, and a note written on A reaches B's file and B's windows,
// which the store's writes into plain files would otherwise pass by.
TEST_F(VaultNodeLinksTest, TheOtherDeviceIsListedAndItsNoteReachesTheWindows) {
  std::unique_ptr<devnode::Node> node = nodelinks::testing::StartNode();
  ASSERT_TRUE(node);
  const std::string address = nodelinks::testing::TcpAddress(*node);
  setenv("TAVRY_CLOUD_ADDR", address.c_str(), 1);
  absl::Cleanup unset = [] { unsetenv("TAVRY_CLOUD_ADDR"); };
  const std::string devices = Folder("devices");
  // Both services read the one identity folder, so both devices are the one person.
  auto settings = identity_->IdentityDir();
  ASSERT_TRUE(settings.ok());
  ASSERT_TRUE(twodev::MakeForProgram(devices, {*settings}).ok());
  VaultService other(identity_);
  testing::EventLog other_events;
  other_events.Install(other);
  absl::Cleanup stop_other = [&] { other.Shutdown(); };
  ASSERT_TRUE(Svc().opening().OpenVault({1}, devices + "/a").ok());
  ASSERT_TRUE(other.opening().OpenVault({1}, devices + "/b").ok());
  std::shared_ptr<reconcile::Coordinator> a = Svc().CoordinatorWait({1}, 30s).coord;
  std::shared_ptr<reconcile::Coordinator> b = other.CoordinatorWait({1}, 30s).coord;
  ASSERT_TRUE(a && b);

  std::vector<RingDevice> listed = Svc().ops().Devices(*a);
  ASSERT_EQ(listed.size(), 2u);
  const RingDevice& self = listed[0].self ? listed[0] : listed[1];
  const RingDevice& peer = listed[0].self ? listed[1] : listed[0];
  EXPECT_EQ(self.id, a->DeviceId());
  EXPECT_FALSE(peer.self);
  EXPECT_EQ(peer.id, b->DeviceId());
  // Told apart by its id until the vault's records name it, then by the name they give: both
  // run on this host, under its label.
  EXPECT_TRUE(peer.name == "device " + vsync::ShortHex(b->DeviceId()) || peer.name == self.name)
      << peer.name;

  std::ofstream(devices + "/a/Trip.md") << "# Trip\n\nWritten on A.\n";
  ASSERT_TRUE(other_events.WaitForMatch(
      "note:changed", [](const appshell::Json& rel) { return rel == "Trip.md"; }, 90s));
  std::ifstream in(devices + "/b/Trip.md");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Written on A."), std::string::npos) << text;
}

}  // namespace
}  // namespace tavry
