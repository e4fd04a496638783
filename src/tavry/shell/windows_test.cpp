// Vault windows under a private X server: opening, titles, the page's assets, closing with and
// without a tray, bringing forward, and the folder words of a second launch.
#include "tavry/shell/windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "appshell/window_test_util.h"
#include "tavry/config/settings.h"
#include "tavry/service/asset_handler.h"
#include "tavry/shell/test_page_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Application;
using appshell::AppOptions;
using appshell::Json;
using appshell::ViewId;
using appshell::Window;
using appshell::testing::Js;
using appshell::testing::WaitFor;
using namespace std::chrono_literals;

// Namespace-scope initialiser, so UnderDisplay runs during static initialisation, ahead of the
// tests.
const bool kUnderDisplay = appshell::testing::UnderDisplay();

// GoogleTest builds a new fixture object for each test, so the page, bindings and service start
// fresh every time. A test prepares its folders first, then calls Run with a body that drives the
// live application.
class WindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs in parallel apart, as in
    // "tavry-windows-4711-FolderWordsOfASecondLaunch".
    root_ = fs::path(::testing::TempDir()) /
            ("tavry-windows-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run could carry the same name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    // Whatever honours XDG_CONFIG_HOME now reads and writes under this test's folder, not the
    // user's. The variable is process-wide and is not restored; the next SetUp overwrites it.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  // After a Run this is the second Shutdown, the first having come from o.shutdown, so Shutdown
  // must accept being called again.
  void TearDown() override {
    // The vaults close before their folders go: their coordinators open in the background.
    svc_.Shutdown();
    fs::remove_all(root_);
  }

  // The empty ".tavry" folder is what makes this a vault: NeedsPlainFilesChoice returns false as
  // soon as it finds one.
  std::string Vault(const std::string& name) {
    fs::create_directories(root_ / name / ".tavry");
    return (root_ / name).string();
  }

  // Runs the application with the vault windows over its service, the stand-in page and the
  // vault asset handler.
  void Run(const std::function<void(Application&, VaultWindows&)>& drive) {
    // The bindings are handed over by address while still without the window methods; startup adds
    // those once there is an Application to build VaultWindows on.
    AppOptions o;
    o.service = &bindings_;
    o.assets = VaultAssetHandler(svc_);
    o.sandboxed_prefixes = {kVaultAssetPrefix};
    // Declared outside the startup lambda because the drive body dereferences it later; startup
    // must therefore have finished before drive is entered.
    std::unique_ptr<VaultWindows> windows;
    o.startup = [&](Application& app) {
      windows = std::make_unique<VaultWindows>(app, svc_, /*dark=*/true);
      windows->BindMethods(bindings_);
      // Both emitters hold the application by reference while svc_ outlives this Run, so nothing
      // may emit after the application has gone.
      svc_.SetEmitters(
          [&app](const std::string& n, const Json& a) { app.Emit(n, a); },
          [&app](ViewId id, const std::string& n, const Json& a) { app.EmitTo(id, n, a); });
    };
    // As in the program: the vaults' threads, which send events through the application, stop
    // while it still exists.
    o.shutdown = [this] { svc_.Shutdown(); };
    // The body runs off the main thread, as OpenVaultInWindow requires; main-thread calls in the
    // tests go through RunOnMainWait.
    appshell::testing::RunApp(o, [&](Application& app) { drive(app, *windows); });
  }

  // Waits until the window's page has had its first answer from the service.
  bool Ready(Application& app, ViewId id) {
    // Js hands back the result as JSON text, so a boolean compares with "true" and a string keeps
    // its quotes.
    return WaitFor([&] { return Js(app, id, "return window.tavryReady === true") == "true"; });
  }

  // Returns ids rather than Window pointers, since a window may close between two calls. Some
  // tests rely on the list being in opening order.
  std::vector<ViewId> Ids(Application& app) {
    std::vector<ViewId> ids;
    app.RunOnMainWait([&] {
      for (Window* w : app.Windows()) ids.push_back(w->id());
    });
    return ids;
  }

  // Members are destroyed in reverse order: svc_ goes first, while the bindings, the folder path
  // and the page still exist.
  TestPage page_;
  fs::path root_;
  appshell::Bindings bindings_;
  VaultService svc_;
};

// The second open finds the root's slot filled in OpenAt, so both views map to the same runtime
// object.
TEST_F(WindowsTest, OpeningAVaultTwiceGivesTwoWindowsOfOneRuntime) {
  std::string notes = Vault("Notes");
  fs::create_directories(fs::path(notes) / "assets");
  std::ofstream(fs::path(notes) / "assets" / "pic.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  // A folder with a note but no ".tavry", for which NeedsPlainFilesChoice answers true; it is used
  // for the refusal further down.
  std::string loose = (root_ / "Loose").string();
  fs::create_directories(loose);
  std::ofstream(fs::path(loose) / "a.md") << "# a\n";
  // Set before opening, because the window takes its vault's hue when it is made; 30 then shows up
  // as "?hue=30" in the page's address.
  SetVaultHue(notes, true, 30);
  Run([&](Application& app, VaultWindows& windows) {
    auto first = windows.OpenVaultInWindow(notes);
    ASSERT_TRUE(first.ok()) << first.error().Text();
    EXPECT_EQ(first->name, "Notes");
    ASSERT_TRUE(windows.OpenVaultInWindow(notes).ok());
    std::vector<ViewId> ids = Ids(app);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(svc_.Rt({ids[0]}), svc_.Rt({ids[1]}));
    // Two opens of one folder leave a single recent entry.
    EXPECT_EQ(RecentVaults(), std::vector<std::string>{notes});
    for (ViewId id : ids) ASSERT_TRUE(Ready(app, id));
    EXPECT_EQ(Js(app, ids[0], "return location.search"), R"("?hue=30")");

    // The page reaches its vault's attachments, and nothing beside them.
    EXPECT_EQ(Js(app, ids[0], "return (await fetch('/vault-asset/assets/pic.svg')).status"), "200");
    // ClaimVault creates app.lock inside ".tavry", so the 404 stands for a refusal and not for an
    // absent file.
    EXPECT_EQ(Js(app, ids[0], "return (await fetch('/vault-asset/.tavry/app.lock')).status"),
              "404");

    // The call reaches the service with its own window's id, so each page titles only itself:
    // "Ideas" gains the application name, and the empty title leaves the name alone.
    EXPECT_EQ(Js(app, ids[0], "await tavry.call('TitleWindow', 'Ideas'); return 0"), "0");
    EXPECT_EQ(Js(app, ids[1], "await tavry.call('TitleWindow', ''); return 0"), "0");
    // View 0 means no window, so neither title may change.
    windows.TitleWindow({0}, "from no window");
    EXPECT_TRUE(WaitFor([&] {
      std::string a, b;
      app.RunOnMainWait([&] {
        a = app.WindowById(ids[0])->Title();
        b = app.WindowById(ids[1])->Title();
      });
      return a == "Ideas \u00b7 Tavry" && b == "Tavry";
    }));

    auto refused = windows.OpenVaultInWindow(loose);
    ASSERT_FALSE(refused.ok());
    // The refusal carries a coded failure that Find digs out of the error; its text is the code in
    // brackets followed by the message.
    const auto* coded = failure::Find(refused.error());
    ASSERT_NE(coded, nullptr);
    EXPECT_EQ(coded->code(), kHoldsNotesCode);
    EXPECT_EQ(refused.error().Text(),
              std::string("[") + kHoldsNotesCode + "] " + kHoldsNotesMessage);
    EXPECT_FALSE(windows.OpenVaultInWindow((root_ / "missing").string()).ok());
    EXPECT_EQ(Ids(app).size(), 2u);
  });
}

// B is opened last, so BindView makes it primary. Closing its window goes through UnbindView,
// which hands primary to the first view left, here A's.
TEST_F(WindowsTest, ClosingWithoutATrayUnbindsAndMovesPrimary) {
  std::string a = Vault("A"), b = Vault("B");
  Run([&](Application& app, VaultWindows& windows) {
    ASSERT_TRUE(windows.OpenVaultInWindow(a).ok());
    ASSERT_TRUE(windows.OpenVaultInWindow(b).ok());
    std::vector<ViewId> ids = Ids(app);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(svc_.Primary()->root, b);
    ASSERT_TRUE(Ready(app, ids[1]));
    app.RunOnMainWait([&] { app.WindowById(ids[1])->Close(); });
    ASSERT_TRUE(WaitFor([&] { return Ids(app).size() == 1; }));
    EXPECT_EQ(svc_.Primary()->root, a);
    EXPECT_EQ(svc_.ViewsOfRoot(b), std::vector<ViewId>{});
  });
}

TEST_F(WindowsTest, WithATrayTheLastWindowHidesAndComesBack) {
  std::string a = Vault("A");
  Run([&](Application& app, VaultWindows& windows) {
    // Stands in for a tray host that has taken the icon; without it the close below would end the
    // window.
    windows.tray_shown = [] { return true; };
    ASSERT_TRUE(windows.OpenVaultInWindow(a).ok());
    ViewId id = Ids(app).at(0);
    ASSERT_TRUE(Ready(app, id));
    app.RunOnMainWait([&] { app.WindowById(id)->Close(); });
    // Starts as true so that the check fails if the assignment on the main thread never happens.
    bool visible = true;
    app.RunOnMainWait([&] { visible = app.WindowById(id)->IsVisible(); });
    EXPECT_FALSE(visible);
    EXPECT_EQ(svc_.ViewsOfRoot(a), std::vector<ViewId>{id}) << "a hidden window stays bound";
    app.RunOnMainWait([&] {
      EXPECT_EQ(windows.WindowShowing(a), app.WindowById(id));
      windows.BringForward(*app.WindowById(id));
      visible = app.WindowById(id)->IsVisible();
    });
    EXPECT_TRUE(visible);
    EXPECT_EQ(Js(app, id, "return window.tavryReady"), "true") << "the page lived on";
  });
}

TEST_F(WindowsTest, FolderWordsOfASecondLaunch) {
  std::string a = Vault("A");
  Run([&](Application& app, VaultWindows& windows) {
    // None of these three words is kept, so nothing can fail and the result is true with no window
    // opened. A relative or missing folder is kept and fails.
    EXPECT_TRUE(windows.OpenVaultsFromArgs({"--background", "tavry://note/x", ""}));
    EXPECT_EQ(Ids(app).size(), 0u);
    EXPECT_FALSE(windows.OpenVaultsFromArgs({"relative/folder"}));
    EXPECT_FALSE(windows.OpenVaultsFromArgs({(root_ / "missing").string()}));
    EXPECT_TRUE(windows.OpenVaultsFromArgs({"--background", a}));
    EXPECT_EQ(Ids(app).size(), 1u);
  });
}

// A vault no window shows opens in a new window, whose page is asked for the note once it has
// loaded; later calls use that window, and calls while it is on its way make no second one.
TEST_F(WindowsTest, TheOpenNoteActionOpensTheNoteInTheVaultsOneWindow) {
  std::string a = Vault("A"), b = Vault("B");
  Run([&](Application& app, VaultWindows& windows) {
    // Returns before the vault is open, hence the polling for the window and then for the note.
    app.RunOnMainWait([&] { windows.OpenNoteInWindow(a, "Inbox.md"); });
    ASSERT_TRUE(WaitFor([&] { return Ids(app).size() == 1; }));
    const ViewId first = Ids(app)[0];
    const std::string inbox = R"(["Inbox.md"])";
    EXPECT_TRUE(WaitFor([&] { return Js(app, first, "return opened") == inbox; }));
    app.RunOnMainWait([&] { windows.OpenNoteInWindow(a, "Plans.md"); });
    EXPECT_TRUE(
        WaitFor([&] { return Js(app, first, "return opened") == R"(["Inbox.md","Plans.md"])"; }));

    // All three calls run in one main-thread task, so the new window cannot arrive between them.
    // "New.md" replaces "Old.md", and the empty note leaves "New.md" waiting.
    app.RunOnMainWait([&] {
      windows.OpenNoteInWindow(b, "Old.md");
      windows.OpenNoteInWindow(b, "New.md");
      windows.OpenNoteInWindow(b, "");
    });
    ASSERT_TRUE(WaitFor([&] { return Ids(app).size() == 2; }));
    const ViewId second = Ids(app)[0] == first ? Ids(app)[1] : Ids(app)[0];
    EXPECT_TRUE(WaitFor([&] { return Js(app, second, "return opened") == R"(["New.md"])"; }));
    app.RunOnMainWait([&] { windows.OpenNoteInWindow((root_ / "missing").string(), "x.md"); });
    // A window that must not appear cannot be waited for, so the failed open gets a fixed time to
    // show any effect.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Ids(app).size(), 2u);
    EXPECT_EQ(Js(app, first, "return opened"), R"(["Inbox.md","Plans.md"])");
  });
}

TEST_F(WindowsTest, DroppedFilesBecomeAttachmentsAndReachTheVaultsWindows) {
  std::string a = Vault("A");
  std::string dropped = (root_ / "photo.png").string();
  // The length 16 is explicit because the literal holds zero bytes; built from a plain C string it
  // would stop after 8. The temporary stream closes, and so flushes, at the end of the statement.
  std::ofstream(dropped, std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
  Run([&](Application& app, VaultWindows& windows) {
    ASSERT_TRUE(windows.OpenVaultInWindow(a).ok());
    ViewId id = Ids(app).at(0);
    ASSERT_TRUE(Ready(app, id));
    // The listener must be in place before the drop, and the list hangs on window so that later Js
    // calls can read it.
    Js(app, id,
       "window.drops = []; tavry.on('vault:filesDropped', (d) => drops.push(d)); return 0");
    app.RunOnMainWait([&] {
      // Calls the handler directly with one real file and one that does not exist; only the real
      // one may come back as an asset.
      app.WindowById(id)->handlers().files_dropped({dropped, (root_ / "gone.png").string()}, 12,
                                                   34);
    });
    ASSERT_TRUE(WaitFor([&] { return Js(app, id, "return drops.length") == "1"; }));
    Json drop = Json::parse(Js(app, id, "return drops[0]"));
    EXPECT_EQ(drop["x"], 12);
    EXPECT_EQ(drop["y"], 34);
    ASSERT_EQ(drop["assets"].size(), 1u);
    EXPECT_EQ(drop["assets"][0]["name"], "photo.png");
    std::string target = drop["assets"][0]["target"];
    // Two forms are accepted: an asset reference, or a path relative to the vault that leads to an
    // existing file.
    EXPECT_TRUE(target.starts_with("tavry-asset:") || fs::exists(fs::path(a) / target)) << target;
  });
}

}  // namespace
}  // namespace tavry
