// The tray of the running program as the desktop meets it: a status-notifier watcher of our own
// on the private session bus takes the icon, reads its menu and clicks it.
#include <gtest/gtest.h>

#include "desktop/bus_fake_test_util.h"
#include "tavry/program_run_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using desktop::testing::FakeWatcher;
using desktop::testing::StatusNotifierHost;
using program_testing::ProgramTest;

const bool kUnderDisplay = appshell::testing::UnderDisplay();

// The item name the watcher was given, once it was.
std::string ItemName(desktop::testing::FakeBusService& watcher) {
  if (!watcher.WaitForCalls(1, 30s)) return "";
  const gchar* name = nullptr;
  g_variant_get(watcher.Calls()[0].args, "(&s)", &name);
  return name;
}

TEST_F(ProgramTest, TheTrayMenuQuitsTheProgram) {
  auto watcher = FakeWatcher();
  std::string vault = Vault("Notes");
  auto run = Start({vault});
  const std::string item = ItemName(*watcher);
  ASSERT_FALSE(item.empty()) << run->Err();
  ASSERT_TRUE(Opened(vault));

  StatusNotifierHost host;
  std::vector<std::pair<int32_t, std::string>> rows;
  // A foreign application identifier has no start-at-login row.
  ASSERT_TRUE(appshell::testing::WaitFor(
      [&] {
        rows = host.Menu(item);
        return rows.size() == 3;
      },
      10s));
  EXPECT_EQ(rows[0].second, "Open Tavry");
  EXPECT_EQ(rows[1].second, "--");
  EXPECT_EQ(rows[2].second, "Quit Tavry");
  GVariant* tip = host.Property(item, "org.kde.StatusNotifierItem", "ToolTip");
  const gchar* text = nullptr;
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &text, nullptr);
  EXPECT_STREQ(text, "Tavry");
  g_variant_unref(tip);
  GVariant* pixmaps = host.Property(item, "org.kde.StatusNotifierItem", "IconPixmap");
  EXPECT_EQ(g_variant_n_children(pixmaps), 1u);
  g_variant_unref(pixmaps);

  host.Click(item, rows[2].first);
  EXPECT_EQ(run->Wait(30s), 0) << run->Err();
  // The run's identifier is foreign: no autostart entry was written for it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "autostart"));
}

}  // namespace
}  // namespace tavry
