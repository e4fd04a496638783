// The tray icon as a desktop's status-notifier host meets it: on the test's private session bus,
// with a watcher of our own that takes the icon, reads its properties and works its menu.
#include "desktop/status_notifier.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <memory>

#include "base/reexec_test_util.h"
#include "desktop/bus_fake_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeBusService;
using testing::FakeCall;
using testing::StatusNotifierHost;

// Evaluated while the program's globals are set up, before main runs a test, so no test has
// touched a session bus by then.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

std::unique_ptr<FakeBusService> Watcher() { return testing::FakeWatcher(); }

// Opaque pixels of one colour, so a test can foretell the bytes of any decoded pixel.
std::vector<uint8_t> SolidPng(int side, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed; the second one writes, and the resize
  // trims to what was written.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Polls for up to 3000 x 10 ms, about 30 seconds, and returns as soon as the condition holds.
// Needed because clicks run on the icon's bus thread after the call was answered, so the host's
// call may return first.
bool Eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 3000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(StatusNotifierTest, WatcherTakesTheIconAndItsMenuWorks) {
  auto watcher = Watcher();
  StatusNotifier icon("tavry-test", "Tavry");
  ASSERT_TRUE(watcher->WaitForCalls(1));
  EXPECT_EQ(watcher->Calls()[0].printed, "('" + icon.BusName() + "',)");
  // Polled, since the watcher has seen the call before its reply gets back to the icon's loop.
  EXPECT_TRUE(Eventually([&] { return icon.Shown(); }));

  icon.SetImage(SolidPng(64, 10, 20, 30));
  icon.SetText("Tavry (2 new)");
  std::atomic<int> activated{0}, quit{0};
  // Starts at -1, so that a click reporting false (0) can be told from no click at all.
  std::atomic<int> check_state{-1};
  icon.SetClick([&] { ++activated; });
  icon.SetMenu({MenuRow::Item(MenuLabel("Open my_vault"), [&](bool) {}), MenuRow::Separator(),
                MenuRow::Check("Start when you sign in", true, [&](bool on) { check_state = on; }),
                MenuRow::Item("Quit Tavry", [&](bool) { ++quit; })});

  StatusNotifierHost host;
  const std::string name = icon.BusName();
  GVariant* pixmaps = host.Property(name, "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  gsize n = 0;
  const auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  ASSERT_EQ(n, 64u * 64u * 4u);
  // Alpha comes first, then red, green and blue, which shows the conversion from the RGBA the PNG
  // was made from.
  EXPECT_EQ((std::vector<uint8_t>(argb, argb + 4)), (std::vector<uint8_t>{255, 10, 20, 30}));
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);

  GVariant* tip = host.Property(name, "org.kde.StatusNotifierItem", "ToolTip");
  const gchar* title = nullptr;
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  EXPECT_STREQ(title, "Tavry (2 new)");
  g_variant_unref(tip);

  auto rows = host.Menu(name);
  std::vector<std::string> labels;
  for (auto& [id, label] : rows) labels.push_back(label);
  // The doubled underscore is the raw label on the bus; a real host would show a single one.
  EXPECT_EQ(labels, (std::vector<std::string>{"Open my__vault", "--", "[x] Start when you sign in",
                                              "Quit Tavry"}));

  // The row began checked, so its click reports false, and the menu read again below must show the
  // flipped state too.
  host.Click(name, rows[2].first);
  EXPECT_TRUE(Eventually([&] { return check_state == 0; }));
  EXPECT_EQ(host.Menu(name)[2].second, "[ ] Start when you sign in");
  host.Click(name, rows[3].first);
  EXPECT_TRUE(Eventually([&] { return quit == 1; }));
  GVariant* r = host.Call(name, kItemPath, "org.kde.StatusNotifierItem", "Activate",
                          g_variant_new("(ii)", 0, 0));
  g_variant_unref(r);
  EXPECT_TRUE(Eventually([&] { return activated == 1; }));

  // A row of a menu that was replaced is no longer there to click.
  icon.SetMenu({MenuRow::Item("Quit Tavry", [&](bool) { ++quit; })});
  // The old row had id 4 and the new one has 5, so this click finds nothing although both rows are
  // named alike. Only the click on the new row takes quit from 1 to 2.
  host.Click(name, rows[3].first);
  host.Click(name, host.Menu(name)[0].first);
  EXPECT_TRUE(Eventually([&] { return quit == 2; }));
  // Gives a stray second click time to arrive; quit would then be 3.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(quit, 2);
}

TEST(StatusNotifierTest, RegistersWithAWatcherThatStartsLater) {
  StatusNotifier icon("tavry-test", "Tavry");
  // Time for the first report of the watch, that no watcher is there, to be handled.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(icon.Shown());
  auto watcher = Watcher();
  ASSERT_TRUE(watcher->WaitForCalls(1));
  EXPECT_TRUE(Eventually([&] { return icon.Shown(); }));
  // Taking the watcher off the bus must clear Shown through WatcherGone, with no call from the
  // icon.
  watcher.reset();
  EXPECT_TRUE(Eventually([&] { return !icon.Shown(); }));
}

TEST(StatusNotifierTest, PixmapsOnlyFromPicturesThatDecode) {
  EXPECT_EQ(StatusNotifier::DecodePixmap({}).width, 0);
  EXPECT_EQ(StatusNotifier::DecodePixmap({0x89, 'P', 'N', 'G', 1, 2, 3}).width, 0);
  std::vector<uint8_t> png = SolidPng(8, 1, 2, 3);
  // Half a file has a good start but not all its pixels; it must give no picture rather than a
  // partly filled one.
  std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
  EXPECT_EQ(StatusNotifier::DecodePixmap(cut).width, 0);
  // One pixel over the limit of 1024 a side, in a PNG that is otherwise valid.
  EXPECT_EQ(StatusNotifier::DecodePixmap(SolidPng(1025, 1, 2, 3)).width, 0);
  // The uncut bytes decode, so the failure of their first half came from the cut alone.
  EXPECT_EQ(StatusNotifier::DecodePixmap(png).width, 8);
}

}  // namespace
}  // namespace tavry::desktop
