// NetworkManager's metered verdict from a NetworkManager of our own, on a private bus that the
// test makes the system bus.
#include "desktop/metered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/mutex.h"
#include "base/reexec_test_util.h"
#include "desktop/bus_fake_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Changed;
using testing::FakeBusService;
using testing::FakeCall;
using testing::NetworkManager;

// Must stay above the next constant: initializers within one source file run from top to bottom,
// and that one reads the session bus address dbus-run-session provides.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

// Before anything asks for the system bus, it becomes the test's private bus.
const bool kPrivateSystemBus = [] {
  if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
  }
  return true;
}();

// Gathers verdicts from whichever thread the watch calls back on, under a lock, for the test
// thread to compare.
class Reports {
 public:
  void Add(bool m) {
    base::MutexLock lock(mu_);
    got_.push_back(m);
  }
  // Polls for up to 3000 × 10 ms = 30 s until n reports are in, then waits 50 ms more so that
  // surplus ones are returned too and break the comparison. After a timeout it returns what there
  // is.
  std::vector<bool> Wait(size_t n) {
    for (int i = 0; i < 3000; ++i) {
      {
        base::MutexLock lock(mu_);
        if (got_.size() >= n) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    base::MutexLock lock(mu_);
    return got_;
  }

 private:
  base::Mutex mu_;
  std::vector<bool> got_;
};

TEST(MeteredTest, TheStateNowAndEveryChangeNetworkManagerSends) {
  auto nm = NetworkManager(3);
  Reports reports;
  MeteredWatch watch([&](bool m) { reports.Add(m); });
  EXPECT_EQ(reports.Wait(1), (std::vector<bool>{true}));
  const char* iface = "org.freedesktop.DBus.Properties";
  // The starting 3 gives true, and these give true, false, false, false, false, true: seven
  // reports in all. The second 4 shows that a repeated state is reported again.
  for (uint32_t v : {1u, 4u, 4u, 2u, 0u, 3u}) {
    nm->Emit(kNetworkManagerPath, iface, "PropertiesChanged",
             Changed(kNetworkManagerName, g_variant_new_uint32(v)));
  }
  // Another interface's change, a value of another type and a stranger's signal count for
  // nothing.
  nm->Emit(kNetworkManagerPath, iface, "PropertiesChanged",
           Changed("org.freedesktop.NetworkManager.Device", g_variant_new_uint32(1)));
  // A signed 1 is not the unsigned type the watch looks up, so it gives no report at all, not even
  // false.
  nm->Emit(kNetworkManagerPath, iface, "PropertiesChanged",
           Changed(kNetworkManagerName, g_variant_new_int32(1)));
  // This connection does not own NetworkManager's name, so the subscription's sender filter has to
  // drop its signal.
  GDBusConnection* other = testing::NewBusConnection(G_BUS_TYPE_SYSTEM);
  g_dbus_connection_emit_signal(other, nullptr, kNetworkManagerPath, iface, "PropertiesChanged",
                                Changed(kNetworkManagerName, g_variant_new_uint32(1)), nullptr);
  // Emitting only queues the signal; the flush sends it out before the connection is let go.
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  g_object_unref(other);
  EXPECT_EQ(reports.Wait(7), (std::vector<bool>{true, true, false, false, false, false, true}));
}

// Nothing owns the name on this bus, so the first query fails and is reported as false. The
// callback still runs once.
TEST(MeteredTest, WithoutNetworkManagerTheNetworkIsNotMetered) {
  Reports reports;
  MeteredWatch watch([&](bool m) { reports.Add(m); });
  EXPECT_EQ(reports.Wait(1), (std::vector<bool>{false}));
}

}  // namespace
}  // namespace tavry::desktop
