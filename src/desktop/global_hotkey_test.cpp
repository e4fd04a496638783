// The global shortcut under a private X server: accelerators as a table, a press by xdotool
// reaching the action (with Num Lock on too), a second grab of a held shortcut refused, and the
// key free again once the grab is gone.
#include "desktop/global_hotkey.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/reexec_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;

// This initializer runs during static initialization, so the process has been through the re-exec
// step before a test body starts. The press test asserts the result first, because its xdotool
// calls need a display to type into.
const bool kUnderDisplay =
    base::ReexecUnderForTests("TAVRY_TEST_XVFB", base::XvfbWrapper("320x240x24"));

TEST(GlobalHotkeyTest, Accelerators) {
  // The expected modifiers are X modifier masks: bit 0 is Shift, bit 2 Control, bit 3 Mod1 (Alt)
  // and bit 6 Mod4 (Super). "Control+Shift+N" must therefore give 4 | 1 = 5 with the keysym of
  // lowercase n, since Shift is carried by the mask and not by the key.
  struct Case {
    const char* text;
    uint16_t modifiers;
    uint32_t keysym;
  } good[] = {
      {"ctrl+alt+space", (1 << 2) | (1 << 3), XKB_KEY_space},
      {"Control+Shift+N", (1 << 2) | 1, XKB_KEY_n},
      {"super+F5", 1 << 6, XKB_KEY_F5},
      {"x", 0, XKB_KEY_x},
  };
  for (const Case& c : good) {
    auto a = ParseAccelerator(c.text);
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.error().Text();
    EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(a->keysym, c.keysym) << c.text;
  }
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"hyper+space", "unknown modifier \"hyper\""},
      {"ctrl+nokey", "unknown key \"nokey\""},
      {"ctrl+", "no key in \"ctrl+\""},
      {"", "no key in \"\""},
  };
  for (const Bad& b : bad) {
    auto a = ParseAccelerator(b.text);
    ASSERT_FALSE(a.ok()) << b.text;
    EXPECT_EQ(a.error().Text(), b.error);
  }
}

class Presses {
 public:
  void Press() {
    std::lock_guard lock(mu_);
    ++count_;
    changed_.notify_all();
  }
  // The count is cumulative, so WaitFor(2) means the second press since construction. The
  // predicate is tested before sleeping, so a press that came before the wait still counts.
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 30s, [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(GlobalHotkeyTest, APressAnywhereRunsTheAction) {
  ASSERT_TRUE(kUnderDisplay);
  Presses presses;
  {
    auto hotkey = GlobalHotkey::Grab("ctrl+alt+space", [&] { presses.Press(); });
    ASSERT_TRUE(hotkey.ok()) << hotkey.error().Text();
    ASSERT_EQ(std::system("xdotool key ctrl+alt+space"), 0);
    EXPECT_TRUE(presses.WaitFor(1));
    // X reports Num Lock as one more modifier bit, so a grab on the bare mask alone would miss
    // this press. The trailing Num_Lock switches it off again.
    ASSERT_EQ(std::system("xdotool key Num_Lock ctrl+alt+space Num_Lock"), 0);
    EXPECT_TRUE(presses.WaitFor(2));

    auto again = GlobalHotkey::Grab("Ctrl+Alt+space", [] {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().Text(), "another program holds the shortcut");
  }
  auto after = GlobalHotkey::Grab("ctrl+alt+space", [] {});
  EXPECT_TRUE(after.ok()) << after.error().Text();
}

TEST(GlobalHotkeyTest, NoDisplay) {
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":65000", 1);
  auto hotkey = GlobalHotkey::Grab("ctrl+alt+space", [] {});
  // Put back before the assertions, because a failing ASSERT leaves the function at once and would
  // keep the unusable display for later tests.
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(hotkey.ok());
  EXPECT_EQ(hotkey.error().Text(), "there is no X display to take the shortcut on");
}

}  // namespace
}  // namespace tavry::desktop
