// Raising a window through a KWin of our own on the private session bus: the script it is given,
// where it lies while KWin reads it, and that nothing of it is left afterwards.
#include "desktop/kwin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/reexec_test_util.h"
#include "desktop/bus_fake_test_util.h"

namespace tavry::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeBusService;
using testing::FakeCall;

// dbus-run-session starts a separate session bus for the command it runs, so the fake can own
// KWin's bus name there without meeting a real KWin.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

// The signatures here must agree with what the fake returns and KWinActivate expects: loadScript
// answers an int32, unloadScript a boolean, and run nothing.
constexpr char kKWinXml[] = R"xml(<node>
  <interface name="org.kde.kwin.Scripting">
    <method name="loadScript">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="i" direction="out"/>
    </method>
    <method name="unloadScript">
      <arg type="s" direction="in"/><arg type="b" direction="out"/>
    </method>
  </interface>
  <interface name="org.kde.kwin.Script">
    <method name="run"/>
  </interface>
</node>)xml";

// What KWin saw of the script while it was loaded.
struct Seen {
  std::string text;
  // Permission bits only, masked with 0777.
  int file_mode = 0, folder_mode = 0;
  std::string folder;
};

class KWinTest : public ::testing::Test {
 protected:
  // Each test starts from two empty folders, one for each place the script can go. The runtime
  // folder is set to 0700 explicitly because KWinActivate uses it as it finds it and the tests
  // check its mode; create_directories alone would follow the umask.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("tavry-kwin-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    fs::create_directories(dir_ / "tmp");
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }

  // A KWin that answers loadScript with `number`.
  std::unique_ptr<FakeBusService> KWin(int number) {
    // Only Script7 is registered next to /Scripting, so a successful run needs number to be 7. The
    // handler looks at the file while loadScript is still unanswered, the one moment when the test
    // can see it, since KWinActivate deletes it before returning.
    return std::make_unique<FakeBusService>(
        G_BUS_TYPE_SESSION, "org.kde.KWin",
        std::vector<std::string>{"/Scripting", "/Scripting/Script7"}, kKWinXml,
        [this, number](const FakeCall& c) -> GVariant* {
          if (c.method == "loadScript") {
            const gchar* file = nullptr;
            // "&s" borrows the string from the arguments, so it is not freed here.
            g_variant_get_child(c.args, 0, "&s", &file);
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            struct stat f {
            }, d{};
            // lstat describes the path itself, so a symbolic link would not pass for the file it
            // points to.
            lstat(file, &f);
            seen_.folder = fs::path(file).parent_path().string();
            stat(seen_.folder.c_str(), &d);
            // The folder is stored in seen_ beforehand because stat needs its path; this
            // assignment then fills in the other fields and carries it over.
            seen_ = {text.str(), int(f.st_mode & 0777), int(d.st_mode & 0777), seen_.folder};
            return g_variant_new("(i)", number);
          }
          if (c.method == "unloadScript") return g_variant_new("(b)", TRUE);
          return g_variant_new("()");
        });
  }
  // Gives each recorded call as "path method" in arrival order, so that one comparison checks the
  // methods, their objects and their sequence.
  static std::vector<std::string> Methods(FakeBusService& kwin) {
    std::vector<std::string> out;
    for (const FakeCall& c : kwin.Calls()) out.push_back(c.path + " " + c.method);
    return out;
  }

  fs::path dir_;
  Seen seen_;
};

TEST_F(KWinTest, TheScriptIsLoadedRunUnloadedAndGone) {
  auto kwin = KWin(7);
  // The quotes and the backslash need escaping in the script, while the non-ASCII dot has to come
  // through unchanged.
  const std::string caption = "Plan \"B\" \\ draft · Tavry";
  EXPECT_TRUE(KWinActivate("tavry", caption));
  EXPECT_EQ(Methods(*kwin),
            (std::vector<std::string>{"/Scripting loadScript", "/Scripting/Script7 run",
                                      "/Scripting unloadScript"}));
  EXPECT_EQ(seen_.text, KWinScript(getpid(), caption));
  EXPECT_NE(seen_.text.find("w.caption === \"Plan \\\"B\\\" \\\\ draft · Tavry\""),
            std::string::npos)
      << seen_.text;
  EXPECT_EQ(seen_.folder, (dir_ / "runtime").string());
  EXPECT_EQ(seen_.folder_mode, 0700);
  EXPECT_EQ(seen_.file_mode, 0600);
  EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
  // The script's name is the one it was loaded under.
  const std::string name = "tavry-activate-" + std::to_string(getpid()) + "-";
  EXPECT_NE(kwin->Calls()[0].printed.find(name), std::string::npos);
  EXPECT_NE(kwin->Calls()[2].printed.find(name), std::string::npos);
}

TEST_F(KWinTest, WithoutARuntimeFolderAFolderOfItsOwnIsUsedAndRemoved) {
  // With no runtime folder, ScriptFolder makes a fresh one under TMPDIR. The script's grandparent
  // is then tmp, and tmp ends up empty only if both the file and that folder are removed.
  unsetenv("XDG_RUNTIME_DIR");
  auto kwin = KWin(7);
  EXPECT_TRUE(KWinActivate("tavry", "x"));
  EXPECT_EQ(fs::path(seen_.folder).parent_path(), dir_ / "tmp");
  EXPECT_EQ(seen_.folder_mode, 0700);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(KWinTest, RefusedOrMissingScriptingGivesFalseAndLeavesNothing) {
  {
    // The answer -1 stops RunScript right after loadScript, so neither run nor unloadScript may
    // show up.
    auto kwin = KWin(-1);
    EXPECT_FALSE(KWinActivate("tavry", "x"));
    EXPECT_EQ(Methods(*kwin), (std::vector<std::string>{"/Scripting loadScript"}));
    EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
  }
  // The fake went away with the scope above, so the bus name has no owner now and loadScript
  // itself fails.
  EXPECT_FALSE(KWinActivate("tavry", "x"));
  EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
}

}  // namespace
}  // namespace tavry::desktop
