// Quick capture: the list item's text, appending it, embed targets and names as tables; captures
// into real vaults with and without a document store; the settings and their fallbacks; the
// screenshot against a portal of our own on the private session bus.
#include "tavry/service/capture/quick_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/reexec_test_util.h"
#include "desktop/screenshot_portal_test_util.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/service/capture/capture_text.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;
using namespace std::chrono_literals;

// Initialised before main, so the program is on its private session bus before any test runs. The
// Screenshots test stops at once when this is false.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

// A whole asset reference: the 12 characters of "tavry-asset:", 64 lower-case hex digits and an
// extension.
constexpr char kRef[] =
    "tavry-asset:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.png";

// tm_year counts from 1900 and tm_mon from 0, so 125, 0 and 2 stand for 2025-01-02. The weekday
// and day of the year stay 0, so no expected text may rest on them.
std::tm At(int hour, int minute) {
  std::tm t{};
  t.tm_year = 125;  // 2025
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// Pins the shape of one list item. The hour and minute are padded to two digits, and each later
// line, an empty one too, is indented by two spaces so that it stays inside the item. Without text
// the first line ends right after the time, with no trailing space. A file path is made relative
// to the note's folder: a/b/c.md lies two folders deep, so its embed starts with "../../".
TEST(CaptureTextTest, Bullets) {
  struct Case {
    std::string text, note;
    std::vector<std::string> files;
    std::string want;
  } cases[] = {
      {"hello", "Daily Notes/2025-01-02.md", {}, "- 09:05 hello"},
      {"first\nsecond",
       "Daily Notes/2025-01-02.md",
       {kRef},
       std::string("- 09:05 first\n  second\n  ![](") + kRef + ")"},
      {"a\n\nb", "x.md", {}, "- 09:05 a\n  \n  b"},
      {"",
       "Daily Notes/2025-01-02.md",
       {"Attachments/x.png"},
       "- 09:05\n  ![](../Attachments/x.png)"},
      {"", "Inbox.md", {"Attachments/x.png"}, "- 09:05\n  ![](Attachments/x.png)"},
      {"", "a/b/c.md", {"Attachments/a.png"}, "- 09:05\n  ![](../../Attachments/a.png)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureBullet(At(9, 5), c.text, c.note, c.files), c.want) << c.text;
  }
}

// The joint depends on the last line that is not blank. After a list item, a nested one too, the
// new item follows on the next line; after other text it is set off by one blank line. Extra line
// feeds at the end are dropped first, and a body of line feeds alone counts as empty. "-not a
// list" has no space after its dash, so it is treated as a paragraph.
TEST(CaptureTextTest, AppendingAndNames) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"", "- 10:00 new\n"},
      {"\n\n", "- 10:00 new\n"},
      {"- 09:00 old\n", "- 09:00 old\n- 10:00 new\n"},
      {"  \t- nested item\n\n\n", "  \t- nested item\n- 10:00 new\n"},
      {"# Heading\n", "# Heading\n\n- 10:00 new\n"},
      {"A paragraph.\n\n\n\n", "A paragraph.\n\n- 10:00 new\n"},
      {"-not a list", "-not a list\n\n- 10:00 new\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendBlock(c.body, "- 10:00 new"), c.want) << c.body;

  // A reference names its asset by content, so the depth of the note does not change it.
  EXPECT_EQ(EmbedTarget("deep/er/note.md", kRef), kRef);
  // Upper-case digits are no reference: taken as a path.
  EXPECT_EQ(EmbedTarget("d/n.md", "tavry-asset:ABC"), "../tavry-asset:ABC");
  // The leading "./" is no folder to climb out of, so no "../" is added.
  EXPECT_EQ(RelFrom("./n.md", "a.png"), "a.png");
  // The dot of a hidden name does not start an extension; in the next case only the last extension
  // is cut.
  EXPECT_EQ(NoteNameOf(".hidden"), ".hidden");
  EXPECT_EQ(NoteNameOf("a/b.c.md"), "b.c");
  EXPECT_EQ(VaultNameOf("/home/ana/Notes/"), "Notes");
  EXPECT_EQ(VaultNameOf("Notes"), "Notes");
}

class QuickCaptureTest : public testing::MethodTableTest {
 protected:
  // Writes the settings directly, past the checks of SetCapturePrefs, so a test can store a vault
  // or note that no longer fits. An empty target works as "daily". The callback answers true to
  // have the change kept.
  void UseVault(const std::string& root, const std::string& target = "",
                const std::string& note = "") {
    UpdateAppConfig([&](AppConfig& c) {
      c.capture_vault = root;
      c.capture_target = target;
      c.capture_note = note;
      return true;
    });
  }
  // Reads through the page's own method, so the tests see the text as the page gets it; the test
  // without a document store reads the file instead.
  std::string Read(const std::string& rel) { return Ok("ReadNote", {rel}).get<std::string>(); }
};

TEST_F(QuickCaptureTest, IntoTheDailyNoteOfAVaultWithHistory) {
  OpenWith({{"Plan.md", "# Plan\n\nA paragraph.\n\n\n"}});
  UseVault(root_dir_);
  // The space, tab and line ends after "hello" must not reach the note.
  auto first = QuickCapture(Svc(), "hello \t\r\n", {}, At(9, 5));
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(first->vault, root_dir_);
  const std::string daily = first->rel;
  // Only the end of the path is checked, as the folder of the daily notes is the vault's matter.
  EXPECT_TRUE(daily.ends_with("2025-01-02.md")) << daily;
  EXPECT_EQ(Read(daily), "- 09:05 hello\n");
  ASSERT_TRUE(QuickCapture(Svc(), "a\n\nb", {"assets/x.png"}, At(9, 6)).ok());
  // Worked out from the path that came back, for the same reason.
  const std::string embed = RelFrom(daily, "assets/x.png");
  EXPECT_EQ(Read(daily), "- 09:05 hello\n- 09:06 a\n  \n  b\n  ![](" + embed + ")\n");

  // Into a chosen note, after its paragraph and its extra line feeds.
  auto chose = SetCapturePrefs(Svc(), "", "note", "  Plan ");
  ASSERT_TRUE(chose.ok()) << chose.error().Text();
  EXPECT_EQ(chose->target, "note");
  EXPECT_EQ(chose->note, "Plan.md");
  EXPECT_EQ(chose->note_title, "Plan");
  // Blank text alone would be refused, but a file makes it a capture: the item is just the time
  // and the embed.
  auto into = QuickCapture(Svc(), "   ", {kRef}, At(11, 0));
  ASSERT_TRUE(into.ok()) << into.error().Text();
  EXPECT_EQ(Read("Plan.md"),
            std::string("# Plan\n\nA paragraph.\n\n- 11:00\n  ![](") + kRef + ")\n");

  for (auto [text, files] :
       {std::pair<std::string, std::vector<std::string>>{"", {}}, {" \n\t", {}}}) {
    auto none = QuickCapture(Svc(), text, files, At(12, 0));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().Text(), "nothing to capture");
  }
}

TEST_F(QuickCaptureTest, IntoAVaultWithoutADocumentStore) {
  // The note has no line feed at its end, so the append must add one before the new item.
  OpenWithoutHistory({{"Inbox.md", "- 08:00 earlier"}});
  UseVault(root_dir_, "note", "Inbox.md");
  ASSERT_TRUE(QuickCapture(Svc(), "later", {}, At(9, 0)).ok());
  EXPECT_EQ(FileText("Inbox.md"), "- 08:00 earlier\n- 09:00 later\n");
  // The daily note is not there yet: it is written with the block alone.
  UseVault(root_dir_, "daily");
  auto daily = QuickCapture(Svc(), "hello", {}, At(9, 5));
  ASSERT_TRUE(daily.ok()) << daily.error().Text();
  EXPECT_EQ(FileText(daily->rel), "- 09:05 hello\n");
  // A note that is there but cannot be read is never replaced by the block.
  fs::create_directories(fs::path(root_dir_) / "Folder.md");
  UseVault(root_dir_, "note", "Folder.md");
  EXPECT_FALSE(QuickCapture(Svc(), "lost?", {}, At(9, 6)).ok());
  EXPECT_TRUE(fs::is_directory(fs::path(root_dir_) / "Folder.md"));
}

TEST_F(QuickCaptureTest, SettingsAndTheirFallbacks) {
  OpenWith({{"Plan.md", "plan\n"}, {"Projects/Deep.md", "deep\n"}});
  RememberVault(root_dir_);
  // Without a capture vault, or with one that is no vault any more: the first recent one, and
  // the daily note even when the stored target is a note.
  const std::string gone = (fs::path(root_dir_).parent_path() / "Gone").string();
  fs::create_directories(gone);
  // The stored note belongs to the vault that is gone. Its path must not be applied to the
  // fallback vault, although that one has a Plan.md as well.
  UseVault(gone, "note", "Plan.md");
  CapturePrefs p = ReadCapturePrefs();
  EXPECT_EQ(p.vault, root_dir_);
  EXPECT_EQ(p.vault_name, "Notes");
  EXPECT_EQ(p.target, "daily");
  EXPECT_EQ(p.note, "");
  EXPECT_EQ(p.note_title, "");
  EXPECT_EQ(p.hotkey, "ctrl+alt+space");
  // No window has been handed over in this test.
  EXPECT_FALSE(p.available);
  EXPECT_TRUE(p.screenshots);
  // Pins the key names the page relies on. Both hue values are taken from the answer, as the test
  // does not fix them.
  EXPECT_EQ(ToJson(p).dump(), Json({{"available", false},
                                    {"screenshots", true},
                                    {"hotkey", "ctrl+alt+space"},
                                    {"vault", root_dir_},
                                    {"vaultName", "Notes"},
                                    {"target", "daily"},
                                    {"note", ""},
                                    {"noteTitle", ""},
                                    {"hue", p.hue},
                                    {"hueOwn", p.hue_own}})
                                  .dump());

  // Bad settings change nothing at all.
  UseVault(root_dir_, "daily");
  // The whole configuration is kept for comparison, so a half-stored change of any field would
  // show.
  const AppConfig before = LoadAppConfig();
  auto unknown = Call("SetCapturePrefs", {root_dir_, "weekly", ""});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(), "unknown capture target");
  auto missing = Call("SetCapturePrefs", {gone, "note", "Nowhere"});
  ASSERT_FALSE(missing.ok());
  // With an empty vault argument the stored vault is searched, and the message quotes the name
  // after trimming.
  auto nameless = Call("SetCapturePrefs", {"", "note", " Nowhere "});
  ASSERT_FALSE(nameless.ok());
  EXPECT_EQ(nameless.error().Text(), "there is no note called \"Nowhere\" in Notes");
  EXPECT_EQ(LoadAppConfig(), before);

  // A nested note by its name, through the page's method; back to the daily note.
  Json chosen = Ok("SetCapturePrefs", {root_dir_, "note", "Deep"});
  EXPECT_EQ(chosen["note"], "Projects/Deep.md");
  EXPECT_EQ(chosen["noteTitle"], "Deep");
  // For "daily" the note argument is not used and the stored note is cleared, while the vault
  // stays.
  Json daily = Ok("SetCapturePrefs", {"", "daily", "ignored"});
  EXPECT_EQ(daily["target"], "daily");
  EXPECT_EQ(daily["note"], "");
  EXPECT_EQ(LoadAppConfig().capture_vault, root_dir_);

  // With neither a stored nor a recent vault there is nothing to fall back on.
  UseVault("");
  ForgetVault(root_dir_);
  auto none = QuickCapture(Svc(), "x", {}, At(1, 0));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "no vault is open");
}

// The window's actions as the shell would hand them over, counted.
struct CountedWindow {
  CountedWindow() {
    SetCaptureWindow(
        {.show = [this] { ++shown; }, .hide = [this] { ++hidden; }, .open_captured = {}});
  }
  // The actions hold this object's address, so they must be taken back before it goes.
  ~CountedWindow() { SetCaptureWindow({}); }
  std::atomic<int> shown{0}, hidden{0};
};

TEST_F(QuickCaptureTest, Screenshots) {
  ASSERT_TRUE(kOnPrivateBus);
  OpenWith({{"Plan.md", "plan\n"}});
  UseVault(root_dir_);
  CountedWindow window;
  EXPECT_TRUE(ReadCapturePrefs().available);
  const fs::path shot = fs::path(root_dir_).parent_path() / "Screenshot one.png";
  // Its length given, as the bytes hold zeros.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  // A new context for each call, so every round has its own 30 seconds.
  auto within = [] { return base::Context{{}, base::Context::Clock::now() + 30s}; };
  {
    // The stream is a temporary that closes at the end of the statement, so the picture is on disk
    // before the portal names it.
    std::ofstream(shot, std::ios::binary) << png;
    desktop::testing::FakeScreenshotPortal portal(0, "file://" + fs::path(shot).string());
    auto r = CaptureScreenshot(Svc(), within());
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_TRUE(r->target.starts_with("tavry-asset:")) << r->target;
    EXPECT_TRUE(r->target.ends_with(".png")) << r->target;
    // substr(12, 64) drops "tavry-asset:" and the extension, which leaves the 64 digits the
    // address is built from.
    EXPECT_EQ(r->url, "/vault-asset/~" + VaultKey(root_dir_) + "/@" + r->target.substr(12, 64));
    EXPECT_FALSE(fs::exists(shot));
  }
  {
    std::ofstream(shot) << "not a picture";
    desktop::testing::FakeScreenshotPortal portal(0, "file://" + fs::path(shot).string());
    auto r = CaptureScreenshot(Svc(), within());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "the picture could not be read");
    EXPECT_FALSE(fs::exists(shot));
  }
  {
    // Response 1 is the portal's answer for a cancel by the user, which is no error here.
    desktop::testing::FakeScreenshotPortal portal(1, "");
    auto r = CaptureScreenshot(Svc(), within());
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->target, "");
    EXPECT_EQ(r->url, "");
  }
  {
    auto r = CaptureScreenshot(Svc(), within());  // no portal on the bus
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Text().starts_with("the screenshot portal is not available"))
        << r.error().Text();
  }
  // One hide and one show for each of the four rounds: the window must come back after a cancel or
  // an error too.
  EXPECT_EQ(window.hidden, 4);
  EXPECT_EQ(window.shown, 4);
}

}  // namespace
}  // namespace tavry
