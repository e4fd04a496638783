// The tray of the running program as the desktop meets it: a status-notifier watcher of our own
// on the private session bus takes the icon, reads its menu and clicks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "desktop/bus_fake_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "tavry/shell/program_run_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using desktop::testing::FakeNotificationServer;
using desktop::testing::FakeWatcher;
using desktop::testing::StatusNotifierHost;
using program_testing::ProgramTest;
using program_testing::Shell;

const bool kUnderDisplay = appshell::testing::UnderDisplay();
// A program's start and its tray's first menu take far longer on a sanitized build on a loaded
// machine than anywhere a user meets them.
constexpr auto kUnderLoad = 120s;

// The item name the watcher was given, once it was.
std::string ItemName(desktop::testing::FakeBusService& watcher) {
  if (!watcher.WaitForCalls(1, kUnderLoad)) return "";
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
        return rows.size() == 4;
      },
      kUnderLoad));
  EXPECT_EQ(rows[0].second, "Open Tavry");
  EXPECT_EQ(rows[1].second, "Quick note…");
  EXPECT_EQ(rows[2].second, "--");
  EXPECT_EQ(rows[3].second, "Quit Tavry");
  GVariant* tip = host.Property(item, "org.kde.StatusNotifierItem", "ToolTip");
  const gchar* text = nullptr;
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &text, nullptr);
  EXPECT_STREQ(text, "Tavry");
  g_variant_unref(tip);
  GVariant* pixmaps = host.Property(item, "org.kde.StatusNotifierItem", "IconPixmap");
  EXPECT_EQ(g_variant_n_children(pixmaps), 1u);
  g_variant_unref(pixmaps);

  host.Click(item, rows[3].first);
  EXPECT_EQ(run->Wait(kUnderLoad), 0) << run->Err();
  // The run's identifier is foreign: no autostart entry was written for it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "autostart"));
}

std::string Child(GVariant* args, int i) {
  const gchar* s = nullptr;
  g_variant_get_child(args, i, "&s", &s);
  return s;
}

// A vault made in this process with these notes in its history, each a heading of its name.
std::string VaultWithNotes(const std::filesystem::path& dir, const std::string& name,
                           const std::vector<std::string>& rels) {
  std::string root = (dir / name).string();
  std::filesystem::create_directories(root);
  VaultService svc;
  auto made = svc.folders().CreateVault(HostCall{}, root);
  EXPECT_TRUE(made.ok()) << made.error().Text();
  auto c = svc.CoordinatorWait(HostCall{}, 60s);
  EXPECT_NE(c.coord, nullptr) << c.reason;
  for (const std::string& rel : rels) {
    if (c.coord == nullptr) break;
    EXPECT_TRUE(c.coord->edits().CreateNote(rel, "# " + rel + "\n").ok());
  }
  svc.Shutdown();
  return root;
}

TEST_F(ProgramTest, ANoticeBecomesANotificationAndATrayRow) {
  auto server = FakeNotificationServer();
  auto watcher = FakeWatcher();
  std::string vault = VaultWithNotes(dir_, "Notes", {"Welcome.md"});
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
  ASSERT_TRUE(watcher->WaitForCalls(1, 30s));
  g_variant_get(watcher->Calls()[0].args, "(&s)", &item);
  StatusNotifierHost host;
  std::vector<std::pair<int32_t, std::string>> rows;
  EXPECT_TRUE(appshell::testing::WaitFor(
      [&] {
        rows = host.Menu(item);
        // The inbox lists a note under its title now, which is its heading.
        return rows.size() > 1 && rows[1].second == "    <b>x</b> mentioned you in Welcome.md";
      },
      30s));

  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(30s), 0) << run->Err();
}

// The numbers the fake server gave the notifications, by their title (the vault's name).
std::map<std::string, uint32_t> NotificationNumbers(desktop::testing::FakeBusService& server) {
  std::map<std::string, uint32_t> numbers;
  uint32_t next = 0;
  for (const desktop::testing::FakeCall& c : server.Calls()) {
    if (c.method == "Notify") numbers[Child(c.args, 3)] = ++next;
  }
  return numbers;
}

// How many of the program's windows have exactly this title.
int WindowsTitled(const std::string& title) {
  return std::stoi(Shell("xdotool search --name '^" + title + "$' 2>/dev/null | wc -l"));
}

// With the real page: a click on a notification opens its note in the one window that shows its
// vault; for a vault open without a window, in a new window once its page is ready.
TEST_F(ProgramTest, AClickedNotificationOpensItsNoteInTheVaultsWindow) {
  auto server = FakeNotificationServer();
  std::string shown = VaultWithNotes(dir_, "Notes", {"Alpha.md", "Welcome.md"});
  std::string behind = VaultWithNotes(dir_, "Plans", {"Alpha.md", "Welcome.md"});
  // Both vaults are opened at start, the second without a window.
  std::ofstream(SettingsDir() / "config.json")
      << R"({"recentVaults": [")" << shown << R"(", ")" << behind << R"("]})";
  const std::string notices = (dir_ / "notices.json").string();
  std::ofstream(notices) << R"([{"kind": "mention", "key": "mention:w", "path": "Welcome.md",
    "title": "Welcome", "by": ["Ana"], "at": 1}])";
  auto run = Start({shown}, {{"TAVRY_TEST_NOTICES", notices}, {"TAVRY_FRONTEND_DIR", ""}});
  ASSERT_FALSE(WindowNamed("Alpha · Tavry", 30s).empty()) << run->Err();
  std::map<std::string, uint32_t> numbers;
  ASSERT_TRUE(appshell::testing::WaitFor(
      [&] {
        numbers = NotificationNumbers(*server);
        return numbers.size() == 2;
      },
      30s))
      << run->Err();

  server->Emit(desktop::kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", numbers["Notes"], "default"));
  EXPECT_FALSE(WindowNamed("Welcome · Tavry").empty()) << run->Err();
  EXPECT_EQ(WindowsTitled(".* · Tavry"), 1);

  // The new window's page would show its vault's first note unless it heard the note.
  server->Emit(desktop::kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
               g_variant_new("(us)", numbers["Plans"], "default"));
  EXPECT_TRUE(appshell::testing::WaitFor([] { return WindowsTitled("Welcome · Tavry") == 2; }, 30s))
      << run->Err();
  EXPECT_EQ(WindowsTitled(".* · Tavry"), 2);

  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(30s), 0) << run->Err();
}

}  // namespace
}  // namespace tavry
