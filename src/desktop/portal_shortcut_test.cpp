// Global shortcuts through a GlobalShortcuts portal of our own on the private session bus: the
// trigger it is asked for, presses of the shortcut (and forged or other ones), a refusal, no
// portal, and the session closed with the shortcut.
#include "desktop/portal_shortcut.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/mutex.h"
#include "base/reexec_test_util.h"
#include "desktop/shortcut_portal_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;

// Set during static initialization, before any test runs. The tests that need a bus assert it
// first and stop there when it is false.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

// A context that no one can stop and that ends only by its deadline, so a lost answer fails a test
// instead of hanging it.
base::Context Within(std::chrono::milliseconds limit) {
  return {std::stop_token(), base::Context::Clock::now() + limit};
}

TEST(PortalShortcutTest, TriggersInTheShortcutSpecificationsWords) {
  // Needs no bus. The third row is typed with super before shift and still expects SHIFT first,
  // which pins the order of the modifiers.
  struct Row {
    std::string accelerator, trigger;
  } rows[] = {
      {"ctrl+alt+space", "CTRL+ALT+space"},
      {"Control+F5", "CTRL+F5"},
      {"super+shift+n", "SHIFT+LOGO+n"},
      {"meta+Return", "LOGO+Return"},
  };
  for (const Row& r : rows) {
    auto a = ParseAccelerator(r.accelerator);
    ASSERT_TRUE(a.ok()) << r.accelerator;
    EXPECT_EQ(PortalTrigger(*a), r.trigger);
  }
}

TEST(PortalShortcutTest, PressesReachTheAction) {
  ASSERT_TRUE(kOnPrivateBus);
  testing::FakeShortcutPortal portal(0);
  // Guards `pressed`, which the action raises on the shortcut's own bus thread while the test
  // waits on this one.
  base::Mutex mu;
  base::CondVar cv;
  int pressed = 0;
  auto s = PortalShortcut::Bind(
      "ctrl+alt+space", "quick-capture", "Quick note",
      [&] {
        base::MutexLock l(mu);
        pressed++;
        cv.NotifyAll();
      },
      Within(30s));
  ASSERT_TRUE(s.ok()) << s.error().Text();
  std::vector<testing::FakeCall> calls = portal.service().Calls();
  // Call 0 makes the session and call 1 binds the shortcut; a Close would be the third.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].method, "BindShortcuts");
  // Only this part of the printed arguments is compared, since the tokens differ on each run.
  EXPECT_NE(calls[1].printed.find("[('quick-capture', {'description': <'Quick note'>, "
                                  "'preferred_trigger': <'CTRL+ALT+space'>})]"),
            std::string::npos)
      << calls[1].printed;
  // Sent ahead of the real presses: if this id were let through, the count would reach 3 instead
  // of 2.
  portal.Press("another-program's");
  portal.Press("quick-capture");
  {
    base::MutexLock l(mu);
    ASSERT_TRUE(cv.WaitFor(l, 30s, [&] { return pressed > 0; }));
  }
  portal.Press("quick-capture");
  {
    base::MutexLock l(mu);
    ASSERT_TRUE(cv.WaitFor(l, 30s, [&] { return pressed > 1; }));
    EXPECT_EQ(pressed, 2);
  }
  s->reset();  // after whatever reached it
  EXPECT_EQ(pressed, 2);
  // The destructor does not wait for a reply to Close, so the test has to wait for the call to
  // show up.
  ASSERT_TRUE(portal.service().WaitForCalls(3));
  EXPECT_EQ(portal.service().Calls()[2].method, "Close");
  EXPECT_EQ(portal.service().Calls()[2].path, testing::kFakeSession);
}

TEST(PortalShortcutTest, RefusedOrNoPortal) {
  ASSERT_TRUE(kOnPrivateBus);
  {
    // Code 1 makes the portal refuse. That Close is the third call shows the session itself was
    // granted and the refusal met the binding.
    testing::FakeShortcutPortal portal(1);
    auto s = PortalShortcut::Bind(
        "ctrl+alt+space", "quick-capture", "Quick note", [] {}, Within(30s));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), "the desktop did not grant the shortcut");
    // The session made for it is closed again.
    ASSERT_TRUE(portal.service().WaitForCalls(3));
    EXPECT_EQ(portal.service().Calls()[2].method, "Close");
  }
  // The fake portal went out of scope above, so the call itself now fails.
  auto s = PortalShortcut::Bind(
      "ctrl+alt+space", "quick-capture", "Quick note", [] {}, Within(30s));
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Text().starts_with("the shortcut portal is not available: "))
      << s.error().Text();
  // There is still no portal, yet the error is about the modifier, because Bind parses before it
  // connects.
  s = PortalShortcut::Bind(
      "ctrl+hyper+space", "quick-capture", "Quick note", [] {}, Within(30s));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "unknown modifier \"hyper\"");
}

}  // namespace
}  // namespace tavry::desktop
