// The tray of the running program as the desktop meets it: a status-notifier watcher of our own
// on the private session bus takes the icon, reads its menu and clicks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/bus_fake_test_util.h"
#include "tavry/program_run_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using desktop::testing::FakeNotificationServer;
using desktop::testing::FakeWatcher;
using desktop::testing::StatusNotifierHost;
using program_testing::ProgramTest;
using program_testing::Shell;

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

std::string Child(GVariant* args, int i) {
  const gchar* s = nullptr;
  g_variant_get_child(args, i, "&s", &s);
  return s;
}

// A vault made in this process with one note in its history.
std::string VaultWithNote(const std::filesystem::path& dir, const std::string& rel) {
  std::string root = (dir / "Notes").string();
  std::filesystem::create_directories(root);
  VaultService svc;
  auto made = svc.CreateVault(HostCall{}, root);
  EXPECT_TRUE(made.ok()) << made.error().Text();
  auto c = svc.CoordinatorWait(HostCall{}, 60s);
  EXPECT_NE(c.coord, nullptr) << c.reason;
  if (c.coord != nullptr) {
    EXPECT_TRUE(c.coord->CreateNote(rel, "# Welcome\n").ok());
  }
  svc.Shutdown();
  return root;
}

TEST_F(ProgramTest, ANoticeBecomesANotificationAndATrayRow) {
  auto server = FakeNotificationServer();
  auto watcher = FakeWatcher();
  std::string vault = VaultWithNote(dir_, "Welcome.md");
  const std::string notices = (dir_ / "notices.json").string();
  std::ofstream(notices) << R"([{"kind": "mention", "key": "mention:w", "path": "Welcome.md",
    "title": "Welcome", "by": ["<b>x</b>"], "at": 1}])";
  auto run = Start({vault}, {{"TAVRY_TEST_NOTICES", notices}});
  ASSERT_TRUE(Opened(vault));
  ASSERT_FALSE(WindowNamed("Tavry").empty()) << run->Err();

  // The server was asked once whether it is there, then shown the one banner.
  ASSERT_TRUE(server->WaitForCalls(2, 30s)) << run->Err();
  desktop::testing::FakeCall notify = server->Calls()[1];
  ASSERT_EQ(notify.method, "Notify");
  EXPECT_EQ(Child(notify.args, 3), "Notes");
  EXPECT_EQ(Child(notify.args, 4), "&lt;b&gt;x&lt;/b&gt; mentioned you in Welcome");

  // The tray's menu shows the notice too, as typed.
  const gchar* item = nullptr;
  ASSERT_TRUE(watcher->WaitForCalls(1, 10s));
  g_variant_get(watcher->Calls()[0].args, "(&s)", &item);
  StatusNotifierHost host;
  std::vector<std::pair<int32_t, std::string>> rows;
  EXPECT_TRUE(appshell::testing::WaitFor(
      [&] {
        rows = host.Menu(item);
        return rows.size() > 1 && rows[1].second == "    <b>x</b> mentioned you in Welcome";
      },
      10s));

  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(30s), 0) << run->Err();
}

}  // namespace
}  // namespace tavry
