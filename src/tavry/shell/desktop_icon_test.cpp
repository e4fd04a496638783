// The desktop icons of a face in a private data home: the icon files, the entry pointing at
// them, tidying older faces, the settle and collapse of bursts, and the desktop's refresh (a
// stand-in "kbuildsycoca6" on PATH, KDE's icon-changed signal on the test's private bus).
#include "tavry/shell/desktop_icon.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/mutex.h"
#include "desktop/bus_fake_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "tavry/config/identity.h"
#include "tavry/service/icon_face.h"
#include "tavry/shell/app_icons.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using reconcile::Eventually;

// An install draws and writes every size, which a sanitizer build on a loaded machine can take
// many seconds over.
constexpr auto kInstallLimit = 30s;
// A settled change shows this long after the last of its burst.
constexpr auto kSettleDelay = 300ms;

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& bytes) {
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be(16), be(20)};
}

class DesktopIconTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) /
            ("tavry-icons-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "bin");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    base::SetLogSink([this](std::string_view line) {
      base::MutexLock lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    base::SetLogSink({});
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }

  fs::path Entry() const {
    return root_ / "data" / "applications" / (Identity().app_id + ".desktop");
  }
  fs::path Icon(int size) const {
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return root_ / "data" / "icons" / "hicolor" / folder / "apps" / "tavry-face.png";
  }
  void WriteEntry(const std::string& text) { std::ofstream(Entry()) << text; }
  std::string Read(const fs::path& p) {
    auto text = base::ReadFile(p.string());
    return text.ok() ? *text : "";
  }

  // A stand-in "kbuildsycoca6" that counts its runs and exits with `status`.
  void FakeSycoca(int status) {
    fs::path script = root_ / "bin" / "kbuildsycoca6";
    std::ofstream(script) << "#!/bin/sh\necho run >> '" << (root_ / "sycoca.runs").string()
                          << "'\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  int SycocaRuns() {
    std::string runs = Read(root_ / "sycoca.runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  std::vector<std::string> Log() {
    base::MutexLock lock(log_mu_);
    return log_;
  }
  // Runs `attempt`, each time with an empty log, until it answers true, at most five times;
  // whether it did. A try answers false when the test's own thread stalled past the settle delay,
  // as a loaded machine can make it: such a try proves nothing about the icons.
  bool UntilTimely(const std::function<bool()>& attempt) {
    for (int i = 0; i < 5; ++i) {
      {
        base::MutexLock lock(log_mu_);
        log_.clear();
      }
      if (attempt()) return true;
    }
    return false;
  }

  fs::path root_;
  std::string old_path_;
  base::Mutex log_mu_;
  std::vector<std::string> log_ ABSL_GUARDED_BY(log_mu_);
};

TEST(IconFaceTest, KeysAndTheFaceThePageIsGiven) {
  struct Case {
    double hue;
    bool dark;
    const char* key;
  } keys[] = {
      {259.6, true, "tavry-t260-d"}, {359.6, false, "tavry-t000-l"}, {0, false, "tavry-t000-l"},
      {14.4, true, "tavry-t014-d"},  {-0.4, true, "tavry-t000-d"},   {720, false, "tavry-t000-l"},
  };
  for (const Case& c : keys) EXPECT_EQ((IconFace{c.hue, c.dark}.Key()), c.key) << c.hue;
  EXPECT_EQ(IconName(), "tavry-face");

  struct FaceCase {
    double hue;
    int64_t bucket;
    bool neutral;
    const char* name;
  } faces[] = {
      {359.6, 0, false, "tavry-t000-d"}, {15, 30, false, "tavry-t015-d"},
      {14.9, 0, false, "tavry-t015-d"},  {-1, 270, true, "tavry-t260-d"},
      {360, 270, true, "tavry-t260-d"},  {std::nan(""), 270, true, "tavry-t260-d"},
      {260, 270, true, "tavry-t260-d"},  {344.9, 330, false, "tavry-t345-d"},
  };
  for (const FaceCase& c : faces) {
    AppIconFace f = AppIconFaceFor(c.hue, true, true);
    EXPECT_EQ(f.bucket, c.bucket) << c.hue;
    EXPECT_EQ(f.neutral, c.neutral) << c.hue;
    EXPECT_EQ(f.name, c.name) << c.hue;
    double hue = c.neutral ? 260 : c.hue;
    EXPECT_EQ(f.accent, theme::HexColour(theme::IconFor(true, false, hue).swatch)) << c.hue;
    auto png = base::FromBase64(f.png);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(PngSize(std::string(png->begin(), png->end())), std::make_pair(128u, 128u));
  }
}

TEST_F(DesktopIconTest, InstallWritesEverySizeRepointsTheEntryAndTidiesOlderFaces) {
  WriteEntry("[Desktop Entry]\nName=Tavry\nIcon=tavry\nExec=tavry\n");
  fs::path apps = Icon(48).parent_path();
  fs::create_directories(apps);
  for (const char* name : {"tavry-t120-l.png", "tavry-neutral-d.png", "tavry-t120-l.svg",
                           "other-t120-l.png", "tavry.png"}) {
    std::ofstream(apps / name) << "x";
  }
  std::ofstream(root_ / "data" / "icons" / "hicolor" / "icon-theme.cache") << "stale";

  ASSERT_TRUE(InstallDesktopIcon({.hue = 120, .dark = true, .own = true}).ok());
  for (int size : kDesktopIconSizes) {
    EXPECT_EQ(PngSize(Read(Icon(size))), std::make_pair(uint32_t(size), uint32_t(size))) << size;
    EXPECT_EQ(fs::status(Icon(size)).permissions() & fs::perms::all, fs::perms(0644)) << size;
  }
  EXPECT_EQ(Read(Entry()), "[Desktop Entry]\nName=Tavry\nIcon=tavry-face\nExec=tavry\n");
  EXPECT_FALSE(fs::exists(root_ / "data" / "icons" / "hicolor" / "icon-theme.cache"));
  EXPECT_FALSE(fs::exists(apps / "tavry-t120-l.png"));
  EXPECT_FALSE(fs::exists(apps / "tavry-neutral-d.png"));
  for (const char* kept : {"tavry-t120-l.svg", "other-t120-l.png", "tavry.png"}) {
    EXPECT_TRUE(fs::exists(apps / kept)) << kept;
  }
  theme::IconPalette colours = theme::IconFor(true, false, 120);
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("[appicon] installed tavry-face (hue=120 own=true dark=true tile=" +
                        theme::HexColour(colours.tile_to) + " mark=" +
                        theme::HexColour(colours.mark_middle) + " entry repointed=true)"),
            std::string::npos)
      << log[0];
  // No leftovers of the replacing writes.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "data")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(DesktopIconTest, WithoutAnEntryNothingIsWritten) {
  ASSERT_TRUE(InstallDesktopIcon({.hue = 30}).ok());
  EXPECT_FALSE(fs::exists(root_ / "data" / "icons"));
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(EntryNames(IconName()));
}

TEST_F(DesktopIconTest, AFileErrorEndsTheInstallAndIsReturned) {
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  // A file where the 64-pixel folder belongs: the sizes before it are written, the entry kept.
  fs::create_directories(root_ / "data" / "icons" / "hicolor");
  std::ofstream(root_ / "data" / "icons" / "hicolor" / "64x64") << "in the way";
  EXPECT_FALSE(InstallDesktopIcon({.hue = 30}).ok());
  EXPECT_TRUE(fs::exists(Icon(48)));
  EXPECT_FALSE(fs::exists(Icon(128)));
  EXPECT_EQ(Read(Entry()), "[Desktop Entry]\nIcon=tavry\n");
}

TEST_F(DesktopIconTest, PointingTheEntry) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    bool changed;
  } cases[] = {
      {"no icon line", "[Desktop Entry]\nName=T\n\n\n",
       "[Desktop Entry]\nName=T\nIcon=tavry-face\n", true},
      {"no final newline", "[Desktop Entry]", "[Desktop Entry]\nIcon=tavry-face\n", true},
      {"several", "Icon=a\nName=T\nIcon=b\r\nIconX=c\n",
       "Icon=tavry-face\nName=T\nIcon=tavry-face\nIconX=c\n", true},
      {"already", "Name=T\nIcon=tavry-face\n", "Name=T\nIcon=tavry-face\n", false},
  };
  for (const Case& c : cases) {
    WriteEntry(c.before);
    struct stat ino {};
    stat(Entry().c_str(), &ino);
    auto changed = PointDesktopEntry(Entry().string(), "tavry-face");
    ASSERT_TRUE(changed.ok()) << c.name;
    EXPECT_EQ(*changed, c.changed) << c.name;
    EXPECT_EQ(Read(Entry()), c.after) << c.name;
    struct stat now {};
    stat(Entry().c_str(), &now);
    EXPECT_EQ(now.st_ino == ino.st_ino, !c.changed) << c.name << ": written only when changed";
    EXPECT_TRUE(EntryNames("tavry-face")) << c.name;
  }
  EXPECT_FALSE(EntryNames(""));
  EXPECT_FALSE(PointDesktopEntry((root_ / "missing.desktop").string(), "tavry-face").ok());
}

// Counts KDE's icon-changed signals on a connection of its own to the session bus.
class IconSignals {
 public:
  IconSignals() : ctx_(g_main_context_new()) {
    conn_ = desktop::testing::NewBusConnection(G_BUS_TYPE_SESSION);
    g_main_context_push_thread_default(ctx_);
    if (conn_ != nullptr) {
      id_ = g_dbus_connection_signal_subscribe(
          conn_, nullptr, "org.kde.KIconLoader", "iconChanged", "/KIconLoader", nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
             GVariant* args, gpointer self) {
            if (g_variant_is_of_type(args, G_VARIANT_TYPE("(i)"))) {
              ++static_cast<IconSignals*>(self)->count_;
            }
          },
          this, nullptr);
      // A round trip, so that the match rule stands before anything is sent.
      g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(ctx_);
  }
  ~IconSignals() {
    if (conn_ != nullptr) {
      g_dbus_connection_signal_unsubscribe(conn_, id_);
      g_object_unref(conn_);
    }
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_unref(ctx_);
  }
  bool Connected() const { return conn_ != nullptr; }
  // The signals seen once `want` arrived or 30 s passed.
  int Wait(int want) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (count_ < want && std::chrono::steady_clock::now() < until) {
      g_main_context_iteration(ctx_, FALSE);
      std::this_thread::sleep_for(5ms);
    }
    return count_;
  }

 private:
  GMainContext* ctx_;
  GDBusConnection* conn_ = nullptr;
  guint id_ = 0;
  int count_ = 0;
};

TEST_F(DesktopIconTest, TheDesktopIsAskedToReloadAndTheCacheBuiltOnlyWhenTheEntryChanged) {
  IconSignals signals;
  ASSERT_TRUE(signals.Connected()) << "the test runs on a private session bus";
  FakeSycoca(0);
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  ASSERT_TRUE(InstallDesktopIcon({.hue = 200}).ok());
  EXPECT_EQ(SycocaRuns(), 1);
  EXPECT_EQ(signals.Wait(1), 1);
  // The entry already names the icon: no cache build, the signal all the same.
  ASSERT_TRUE(InstallDesktopIcon({.hue = 210}).ok());
  EXPECT_EQ(SycocaRuns(), 1);
  EXPECT_EQ(signals.Wait(2), 2);
  // A failing build is tried once more.
  FakeSycoca(1);
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  ASSERT_TRUE(InstallDesktopIcon({.hue = 220}).ok());
  EXPECT_EQ(SycocaRuns(), 3);
}

TEST_F(DesktopIconTest, TheSameFaceAgainLeavesTheIconsAloneUnlessTheEntryWasRepointed) {
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  AppIcons icons;
  icons.ApplyDesktop({.hue = 40, .dark = false});
  ASSERT_TRUE(icons.Settled(kInstallLimit));
  ASSERT_EQ(icons.InstalledKey(), "tavry-t040-l");
  fs::remove(Icon(32));
  icons.ApplyDesktop({.hue = 40.2, .dark = false});  // the same key
  ASSERT_TRUE(icons.Settled(kInstallLimit));
  EXPECT_FALSE(fs::exists(Icon(32)));
  // Something else pointed the entry elsewhere: the files and the line come back.
  WriteEntry("[Desktop Entry]\nIcon=something-else\n");
  icons.ApplyDesktop({.hue = 40, .dark = false});
  ASSERT_TRUE(icons.Settled(kInstallLimit));
  EXPECT_TRUE(fs::exists(Icon(32)));
  EXPECT_TRUE(EntryNames("tavry-face"));
  // A new face rewrites every size under the same name.
  std::vector<std::string> before;
  for (int size : kDesktopIconSizes) before.push_back(Read(Icon(size)));
  icons.ApplyDesktop({.hue = 220, .dark = true});
  ASSERT_TRUE(icons.Settled(kInstallLimit));
  EXPECT_EQ(icons.InstalledKey(), "tavry-t220-d");
  for (size_t i = 0; i < kDesktopIconSizes.size(); ++i) {
    EXPECT_NE(Read(Icon(kDesktopIconSizes[i])), before[i]) << kDesktopIconSizes[i];
  }
}

// The tray's faces, in the order they were set; declared before the icons, which call into it.
class TrayFaces {
 public:
  void Set(const IconFace& f) {
    std::lock_guard lock(mu_);
    keys_.push_back(f.Key());
  }
  std::vector<std::string> Keys() {
    std::lock_guard lock(mu_);
    return keys_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> keys_;
};

TEST_F(DesktopIconTest, ABurstOfSettledChangesShowsOnlyTheLastAfterItsDelay) {
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  ASSERT_TRUE(UntilTimely([&] {
    TrayFaces tray;
    AppIcons icons([&tray](const IconFace& f) { tray.Set(f); });
    auto last = std::chrono::steady_clock::now();  // just before the call before
    for (int hue : {10, 20, 30, 40, 50}) {
      const auto at = std::chrono::steady_clock::now();
      icons.ApplySettled({.hue = double(hue), .dark = true});
      if (std::chrono::steady_clock::now() - last >= kSettleDelay) return false;
      last = at;
      std::this_thread::sleep_for(100ms);
    }
    // 100 ms after the fifth call nothing has been shown yet.
    const bool shown = !tray.Keys().empty() || !icons.InstalledKey().empty();
    if (std::chrono::steady_clock::now() - last >= kSettleDelay) return false;
    EXPECT_FALSE(shown);
    EXPECT_TRUE(Eventually([&] { return !tray.Keys().empty(); }));
    EXPECT_TRUE(icons.Settled(kInstallLimit));
    EXPECT_EQ(tray.Keys(), std::vector<std::string>{"tavry-t050-d"});
    EXPECT_EQ(icons.InstalledKey(), "tavry-t050-d");
    int installs = 0;
    for (const std::string& line : Log())
      installs += line.find("[appicon] installed") != std::string::npos;
    EXPECT_EQ(installs, 1);
    return true;
  })) << "every try stalled past the settle delay";
}

TEST_F(DesktopIconTest, ShowingAFaceAtOnceDropsASettledChangeStillWaiting) {
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  ASSERT_TRUE(UntilTimely([&] {
    TrayFaces tray;
    AppIcons icons([&tray](const IconFace& f) { tray.Set(f); });
    const auto before = std::chrono::steady_clock::now();
    icons.ApplySettled({.hue = 100, .dark = true});
    icons.Apply({.hue = 300, .dark = false});
    if (std::chrono::steady_clock::now() - before >= kSettleDelay) return false;
    EXPECT_TRUE(Eventually([&] { return !tray.Keys().empty(); }));
    EXPECT_TRUE(icons.Settled(kInstallLimit));
    // Past the moment the dropped change would have shown.
    std::this_thread::sleep_until(before + kSettleDelay + 200ms);
    EXPECT_EQ(tray.Keys(), std::vector<std::string>{"tavry-t300-l"});
    EXPECT_EQ(icons.InstalledKey(), "tavry-t300-l");
    return true;
  })) << "every try stalled past the settle delay";
}

TEST_F(DesktopIconTest, FacesArrivingDuringAnInstallCollapseIntoTheNewest) {
  WriteEntry("[Desktop Entry]\nIcon=tavry\n");
  AppIcons icons;
  for (int hue = 0; hue < 50; ++hue) icons.ApplyDesktop({.hue = double(hue)});
  ASSERT_TRUE(icons.Settled(kInstallLimit));
  EXPECT_EQ(icons.InstalledKey(), "tavry-t049-l");
  int installs = 0;
  for (const std::string& line : Log())
    installs += line.find("[appicon] installed") != std::string::npos;
  EXPECT_LE(installs, 3);  // the first, perhaps one taken meanwhile, and the newest
}

}  // namespace
}  // namespace tavry
