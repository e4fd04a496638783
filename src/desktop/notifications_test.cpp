// Desktop notifications against a notification server of our own on the private session bus.
#include "desktop/notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/mutex.h"
#include "base/reexec_test_util.h"
#include "desktop/bus_fake_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeBusService;
using testing::FakeCall;

// The private bus starts without a notification server, so each test decides whether one exists
// and no real desktop shows the messages.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

std::unique_ptr<FakeBusService> Server() { return testing::FakeNotificationServer(); }

// Retries for up to 3000 × 10 ms = 30 s, because clicks arrive on the bus thread at a time the
// test cannot know.
bool Eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 3000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The argument at i must be a string. For Notify, 0 is the application name, 3 the title and 4 the
// body; position 1 is the number being replaced and needs its own read.
std::string Arg(const FakeCall& c, int i) {
  const gchar* s = nullptr;
  g_variant_get_child(c.args, i, "&s", &s);
  return s;
}

// There is a bus here but no owner of the server's name, so both calls get past the connection
// check and fail on the bus call itself.
TEST(NotificationsTest, WithoutAServerStartFails) {
  Notifications n("Tavry");
  EXPECT_FALSE(n.Start().ok());
  EXPECT_FALSE(n.Send("a", "Notes", "x").ok());
}

TEST(NotificationsTest, BodiesArriveEscapedAndClicksNameTheirNotification) {
  auto server = Server();
  Notifications n("Tavry");
  ASSERT_TRUE(n.Start().ok());
  base::Mutex mu;
  std::vector<std::string> clicked;
  n.SetResponse([&](const std::string& id) {
    base::MutexLock lock(mu);
    clicked.push_back(id);
  });
  ASSERT_TRUE(n.Send("v:mention:1", "Notes <&>", "<b>x</b> & co mentioned you").ok());
  ASSERT_TRUE(n.Send("v:reply:2", "Notes", "Bo replied").ok());
  ASSERT_TRUE(n.Send("v:mention:1", "Notes", "again").ok());
  std::vector<FakeCall> calls = server->Calls();
  // Start's GetServerInformation is call 0, and the three sends are calls 1 to 3.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(Arg(calls[1], 0), "Tavry");
  // The title goes out as typed; only the body is escaped.
  EXPECT_EQ(Arg(calls[1], 3), "Notes <&>");
  EXPECT_EQ(Arg(calls[1], 4), "&lt;b&gt;x&lt;/b&gt; &amp; co mentioned you");
  EXPECT_NE(calls[1].printed.find("['default', 'Open']"), std::string::npos) << calls[1].printed;
  // The same id again replaces what it showed.
  uint32_t replaces = 0;
  g_variant_get_child(calls[3].args, 1, "u", &replaces);
  // The first send was given number 1, so sending "v:mention:1" again has to name 1.
  EXPECT_EQ(replaces, 1u);

  // Number 2 belongs to the reply and 1 to the mention, while 99 was never handed out. Two clicks
  // are therefore expected, in the order of the signals, with nothing for the middle one.
  server->Emit(kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", 2u, "default"));
  server->Emit(kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", 99u, "default"));
  server->Emit(kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", 1u, "default"));
  ASSERT_TRUE(Eventually([&] {
    base::MutexLock lock(mu);
    return clicked.size() >= 2;
  }));
  // Leaves time for an unwanted third click to arrive before the exact comparison.
  std::this_thread::sleep_for(50ms);
  base::MutexLock lock(mu);
  EXPECT_EQ(clicked, (std::vector<std::string>{"v:reply:2", "v:mention:1"}));
}

TEST(NotificationsTest, OnlyTheServerItselfCanClick) {
  auto server = Server();
  Notifications n("Tavry");
  ASSERT_TRUE(n.Start().ok());
  std::atomic<int> clicks{0};
  n.SetResponse([&](const std::string&) { ++clicks; });
  ASSERT_TRUE(n.Send("v:a", "Notes", "x").ok());
  // A second connection has a bus name of its own, so its signal differs from a genuine click in
  // the sender alone.
  GDBusConnection* other = testing::NewBusConnection(G_BUS_TYPE_SESSION);
  g_dbus_connection_emit_signal(other, nullptr, kNotificationsPath, "org.freedesktop.Notifications",
                                "ActionInvoked", g_variant_new("(us)", 1u, "default"), nullptr);
  // Sends the foreign signal before the server emits its own, so it is already on its way when the
  // real click is awaited.
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  server->Emit(kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", 1u, "default"));
  EXPECT_TRUE(Eventually([&] { return clicks >= 1; }));
  std::this_thread::sleep_for(100ms);
  // Had the foreign signal been accepted too, the count would be 2.
  EXPECT_EQ(clicks, 1);
  g_object_unref(other);
}

TEST(NotificationsTest, OnlyTheLast200AreRemembered) {
  auto server = Server();
  Notifications n("Tavry");
  ASSERT_TRUE(n.Start().ok());
  std::atomic<int> clicks{0};
  n.SetResponse([&](const std::string&) { ++clicks; });
  // The server numbers these 1 to 201, and the last send pushes out the oldest entry, number 1 for
  // "v:0".
  for (int i = 0; i < 201; ++i) ASSERT_TRUE(n.Send("v:" + std::to_string(i), "N", "b").ok());
  server->Emit(kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", 1u, "default"));
  // Number 2, for "v:1", is now the oldest one remembered. The single click counted must come from
  // it, which pins the limit at exactly 200.
  server->Emit(kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", 2u, "default"));
  EXPECT_TRUE(Eventually([&] { return clicks >= 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace tavry::desktop
