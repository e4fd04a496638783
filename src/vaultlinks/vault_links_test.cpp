#include "vaultlinks/vault_links.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "nodelinks/node_links_test_util.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::vaultlinks {
namespace {

using nodelinks::testing::kStateWait;
using nodelinks::testing::StartNode;
using nodelinks::testing::TcpAddress;
using reconcile::Coordinator;
using reconcile::TestDir;

constexpr char kMux = 'M';

bool Ended(const std::shared_ptr<cloudmux::Session>& session, std::chrono::seconds wait) {
  return session->WaitDone(std::chrono::steady_clock::now() + wait);
}

class VaultLinksTest : public ::testing::Test {
 protected:
  // A settled vault of `dir` on the test's links, syncing with `address`.
  std::unique_ptr<Coordinator> Open(const TestDir& dir, const std::string& address) {
    reconcile::OpenOptions options = reconcile::Fast();
    options.attach = [this](Coordinator& vault, reconcile::VaultSeams&) {
      VaultLinks::AttachTo(vault, links_);
    };
    std::unique_ptr<Coordinator> vault = reconcile::OpenSettled(dir, std::move(options));
    vault->sync().cloud().SetCloudURL(address);
    return vault;
  }

  std::unique_ptr<devnode::Node> node_ = StartNode();
  nodelinks::NodeLinks links_;
};

// The second vault's name goes on the first one's connection; the connection outlives the first
// vault's close and ends with the second's.
TEST_F(VaultLinksTest, TwoVaultsOnOneNodeShareOneConnection) {
  ASSERT_TRUE(node_);
  const std::string address = TcpAddress(*node_);
  TestDir one, two;
  std::unique_ptr<Coordinator> first = Open(one, address);
  std::unique_ptr<Coordinator> second = Open(two, address);

  std::shared_ptr<cloudmux::Session> a = VaultLinks::Of(*first)->Register();
  std::shared_ptr<cloudmux::Session> b = VaultLinks::Of(*second)->Register();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(node_->counters().Of(kMux).connections, 1u);
  EXPECT_EQ(links_.AllLinkURLs(), std::vector<std::string>{address});

  ASSERT_TRUE(first->Close().ok());
  EXPECT_EQ(links_.AllLinkURLs(), std::vector<std::string>{address});
  EXPECT_FALSE(Ended(a, std::chrono::seconds(0)));
  EXPECT_EQ(VaultLinks::Of(*second)->Register(), a);

  ASSERT_TRUE(second->Close().ok());
  EXPECT_TRUE(links_.AllLinkURLs().empty());
  EXPECT_TRUE(Ended(a, kStateWait));
  EXPECT_EQ(node_->counters().Of(kMux).connections, 1u);
}

// Another device's poke at the vault's rendezvous asks the vault for a round.
TEST_F(VaultLinksTest, ANodePokeAsksTheVaultForARound) {
  ASSERT_TRUE(node_);
  const std::string address = TcpAddress(*node_);
  TestDir dir;
  std::unique_ptr<Coordinator> vault = Open(dir, address);
  std::promise<void> poked;
  std::once_flag once;
  vault->sync().cloud().poke_sync = [&] { std::call_once(once, [&] { poked.set_value(); }); };
  ASSERT_TRUE(VaultLinks::Of(*vault)->Register());
  // A question on the same link is answered after the node took the registration before it.
  const reconcile::NodeSync::NodeSnapshot own = vault->sync().CloudSnapshot();
  ASSERT_TRUE(links_.CloudPresence(address, own.id, own.device).ok());

  nodelinks::NodeLinks theirs;
  const cloudmux::Rendezvous rendezvous = own.id;
  ASSERT_TRUE(theirs.CloudPoke(address, rendezvous, nodelinks::testing::Dev(9)).ok());
  EXPECT_EQ(poked.get_future().wait_for(kStateWait), std::future_status::ready);
  EXPECT_TRUE(vault->sync().cloud().RoundAsked());
  ASSERT_TRUE(vault->Close().ok());
}

// A new node address takes the vault's name off the old node's link (which closes, no other
// vault naming it); the next registration goes to the new node.
TEST_F(VaultLinksTest, ANewNodeAddressLeavesTheOldLink) {
  ASSERT_TRUE(node_);
  std::unique_ptr<devnode::Node> other = StartNode();
  ASSERT_TRUE(other);
  TestDir dir;
  std::unique_ptr<Coordinator> vault = Open(dir, TcpAddress(*node_));
  std::shared_ptr<cloudmux::Session> old = VaultLinks::Of(*vault)->Register();
  ASSERT_TRUE(old);

  vault->sync().cloud().SetCloudURL(TcpAddress(*other));
  EXPECT_TRUE(Ended(old, kStateWait));
  EXPECT_TRUE(links_.AllLinkURLs().empty());
  ASSERT_TRUE(VaultLinks::Of(*vault)->Register());
  EXPECT_EQ(links_.AllLinkURLs(), std::vector<std::string>{TcpAddress(*other)});
  EXPECT_EQ(other->counters().Of(kMux).connections, 1u);

  ASSERT_TRUE(vault->Close().ok());
  EXPECT_TRUE(links_.AllLinkURLs().empty());
}

// Without a node address the vault opens no link.
TEST_F(VaultLinksTest, AVaultWithoutANodeRegistersNothing) {
  TestDir dir;
  std::unique_ptr<Coordinator> vault = Open(dir, "");
  EXPECT_FALSE(VaultLinks::Of(*vault)->Register());
  EXPECT_FALSE(VaultLinks::Of(*vault)->StreamTo(nodelinks::testing::Dev(2)));
  EXPECT_TRUE(links_.AllLinkURLs().empty());
  ASSERT_TRUE(vault->Close().ok());
}

}  // namespace
}  // namespace tavry::vaultlinks
