// NetworkManager's metered verdict reaching the open vaults, from a NetworkManager of our own on
// the test's private bus made the system bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "desktop/bus_fake_test_util.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;

class MeteredVaultsTest : public testing::MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A fatal failure in SetUp makes gtest skip the test body; without this check setenv would be
    // handed a null value.
    ASSERT_NE(session, nullptr);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
  }
  // The metered state is the process's: a later test in this process starts unmetered.
  void TearDown() override {
    SetNetworkMetered({}, false);
    MethodTableTest::TearDown();
  }
  // Polls every 10 ms for up to 3000 rounds, about 30 seconds, and stops as soon as the state
  // matches. The answer comes from a last read after the loop, so a change during the final sleep
  // still counts.
  static bool Becomes(reconcile::Coordinator& c, bool metered) {
    for (int i = 0; i < 3000 && c.attachment_policy().NetworkMetered() != metered; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return c.attachment_policy().NetworkMetered() == metered;
  }
};

TEST_F(MeteredVaultsTest, EveryOpenVaultFollowsAndOneOpenedLaterStartsWithTheState) {
  auto nm = desktop::testing::NetworkManager(1);
  OpenWith({{"A.md", "a\n"}});
  auto first = Svc().CoordinatorWait({1}, 30s).coord;
  ASSERT_NE(first, nullptr);
  // The vault is open but nothing watches the network yet, so the true value expected below can
  // only come from starting the watch.
  ASSERT_FALSE(first->attachment_policy().NetworkMetered());

  WatchMeteredNetwork({.wake_dictation = nullptr,
                       .follow_network = [this](bool m) { Svc().passes().FollowNetwork(m); }});
  // Read without polling: the network's first state has to be applied by the time
  // WatchMeteredNetwork returns.
  EXPECT_TRUE(first->attachment_policy().NetworkMetered());
  const char* iface = "org.freedesktop.DBus.Properties";
  nm->Emit(desktop::kNetworkManagerPath, iface, "PropertiesChanged",
           desktop::testing::Changed(desktop::kNetworkManagerName, g_variant_new_uint32(4)));
  EXPECT_TRUE(Becomes(*first, false));
  nm->Emit(desktop::kNetworkManagerPath, iface, "PropertiesChanged",
           desktop::testing::Changed(desktop::kNetworkManagerName, g_variant_new_uint32(3)));
  EXPECT_TRUE(Becomes(*first, true));

  std::string later = Folder("Plans", {{"B.md", "b\n"}});
  ASSERT_TRUE(Svc().folders().ChoosePlainFilesForFolder(later).ok());
  ASSERT_TRUE(Svc().folders().CreateVault({3}, later).ok());
  auto second = Svc().CoordinatorWait({3}, 30s).coord;
  ASSERT_NE(second, nullptr);
  // No signal is sent after this vault opens, so it has to pick up the state left by the last one.
  EXPECT_TRUE(second->attachment_policy().NetworkMetered());
}

}  // namespace
}  // namespace tavry
