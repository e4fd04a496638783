/*
 * Runs a vault's settings against real files under the fixture's folder. A typical test changes
 * settings or pins through the open vault v_, then checks the returned value, the JSON on disk and
 * a second Vault opened on the same folder, so that what is held in memory and what was saved are
 * told apart. Save failures are provoked by a sealing key, an immutable folder, an injected sync
 * error and a damaged local settings file. Settings changes survive such failures in memory, while
 * pin changes do not.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "atomicfile/internal/fault.h"
#include "base/crypto.h"
#include "base/os_error.h"
#include "localsettings/device_sealer.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::string Json(const Settings& s) {
  base::JsonWriter w;
  w.Value(s);
  return w.Finish().value();
}

// Ids for the notes the test names, as the engine would give them.
class FakeIdentity : public NoteIdentity {
 public:
  // Assigning a new map stands for notes being moved or deleted: an id left out of it no longer
  // resolves.
  std::map<std::string, std::string> ids;  // path to id
  std::optional<std::string> IDForPath(const std::string& path) override {
    auto it = ids.find(path);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  }
  // Searches by value, since the map is keyed by path; were two paths to share an id, the first in
  // path order would win.
  std::optional<std::string> PathForID(const std::string& id) override {
    for (const auto& [path, i] : ids) {
      if (i == id) return path;
    }
    return std::nullopt;
  }
};

class SettingsTest : public VaultTest {
 protected:
  std::string Read(const std::string& rel) { return base::ReadFile(root_ + "/" + rel).value(); }
  // Opens a second vault while v_ stays open, so what it reports has to come from the files and
  // not from v_'s memory.
  std::shared_ptr<Vault> Reopen(std::vector<Vault::Option> options = {}) {
    return Vault::Open(root_, options).value();
  }
};

TEST_F(SettingsTest, OpeningWritesTheDefaults) {
  // The stored file leaves out the unset templates folder and the pinned list, whereas the JSON
  // form checked below carries all five keys.
  EXPECT_EQ(Read(".tavry/settings.json"),
            "{\n  \"dailyNotesFolder\": \"Daily Notes\",\n  \"lastOpenNote\": \"\",\n  "
            "\"dailyScrollDate\": \"\"\n}");
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(base::Lstat(root_ + "/.tavry/settings.json")->st_mode & 0777, 0600u);
  EXPECT_EQ(
      Json(v_->settings().CurrentSettings()),
      R"({"dailyNotesFolder":"Daily Notes","templatesFolder":"","pinned":[],"lastOpenNote":"","dailyScrollDate":""})");

  auto changed = v_->settings().UpdateSettings([](Settings& s) {
    s.templates_folder = "T";
    s.last_open_note = "a.md";
    s.daily_scroll_date = "2024-05-01";
  });
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->templates_folder, "T");
  EXPECT_EQ(Reopen()->settings().CurrentSettings(), *changed);
}

TEST_F(SettingsTest, StoredFilesReadBack) {
  // The defaults are those of a vault without stored settings, so a row names only what differs.
  // An empty daily folder is replaced while the rest of its file is kept, but one value of the
  // wrong type discards the whole file: "templatesFolder": "T" is lost along with the bad 3.
  struct Case {
    std::string name, stored;
    std::string daily = "Daily Notes", templates = "", last_open = "", scroll = "";
  } cases[] = {
      {"empty daily folder", R"({"dailyNotesFolder": "", "dailyScrollDate": "x"})", "Daily Notes",
       "", "", "x"},
      {"not JSON", "{nope"},
      {"wrong type", R"({"dailyNotesFolder": 3, "templatesFolder": "T"})"},
      {"path reference", R"({"dailyNotesFolder": "J", "lastOpenNote": "In/a.md"})", "J", "",
       "In/a.md"},
      {"id without identity", R"({"templatesFolder": "T", "lastOpenNote": {"id": "00ff"}})",
       "Daily Notes", "T"},
  };
  for (const auto& c : cases) {
    Put(".tavry/settings.json", c.stored);
    auto v = Reopen();
    Settings want;
    want.daily_notes_folder = c.daily;
    want.templates_folder = c.templates;
    want.last_open_note = c.last_open;
    want.daily_scroll_date = c.scroll;
    EXPECT_EQ(v->settings().CurrentSettings(), want) << c.name;
    // A damaged file falls back to defaults yet stays writable; only a sealed file that cannot be
    // opened makes the settings read-only.
    EXPECT_FALSE(v->settings().SettingsReadOnly()) << c.name;
    EXPECT_EQ(Read(".tavry/settings.json"), c.stored)
        << c.name << ": loading never rewrites a file";
  }
}

TEST_F(SettingsTest, AFileSealedForALockedKeyIsReadOnly) {
  base::X25519Pair pair = base::X25519Random();
  // Both sealers share the public key, but only this one is given the matching private key.
  auto with_key =
      std::make_shared<localsettings::DeviceSealer>(statefile::Sealer::New(pair.pub, pair.priv));
  auto locked = std::make_shared<localsettings::DeviceSealer>(
      statefile::Sealer::New(pair.pub, base::Key32()));
  auto sealed = Reopen({Vault::WithStateSealer(with_key)});
  ASSERT_TRUE(
      sealed->settings().UpdateSettings([](Settings& s) { s.templates_folder = "T"; }).ok());
  std::string bytes = Read(".tavry/settings.json");
  EXPECT_EQ(bytes.find("templatesFolder"), std::string::npos) << "the file is sealed";

  auto v = Reopen({Vault::WithStateSealer(locked)});
  EXPECT_TRUE(v->settings().SettingsReadOnly());
  // The stored "T" cannot be read here, so the default shows instead.
  EXPECT_EQ(v->settings().CurrentSettings().templates_folder, "");
  auto changed = v->settings().UpdateSettings([](Settings& s) { s.daily_notes_folder = "J"; });
  ASSERT_FALSE(changed.ok());
  EXPECT_TRUE(base::Is(changed.error(), ErrSettingsReadOnly));
  EXPECT_EQ(v->settings().CurrentSettings().daily_notes_folder, "J") << "kept in memory";
  // The refused save must leave the sealed bytes as they were, or the device that holds the key
  // would lose its settings.
  EXPECT_EQ(Read(".tavry/settings.json"), bytes);
  EXPECT_TRUE(v->settings().Pin("a.md").ok()) << "pins live in the local settings";
}

// Sets the immutable flag on a folder (root may write anywhere else); false when the file system
// has no such flag.
bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes. If that read fails,
  // the && below skips the write, which would otherwise clear the folder's other flags.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

TEST_F(SettingsTest, AReadOnlyFolderOpensAndReportsAFailedSave) {
  std::string ro = root_ + "/ro";
  Put("ro/a.md", "# A\n");
  if (!SetImmutable(ro, true)) GTEST_SKIP() << "no immutable flag on this file system";
  auto opened = Vault::Open(ro);
  // Nothing is asserted until the flag is cleared again: a failing ASSERT leaves the test at once
  // and the folder could then not be deleted. A failed open is passed on as the result, so that no
  // missing vault is dereferenced.
  auto changed =
      opened.ok()
          ? (*opened)->settings().UpdateSettings([](Settings& s) { s.templates_folder = "T"; })
          : base::Result<Settings>(opened.error());
  bool trash_made = Exists("ro/.tavry");
  ASSERT_TRUE(SetImmutable(ro, false));
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_FALSE(trash_made);
  EXPECT_EQ((*opened)->Title("a.md"), "A");
  ASSERT_FALSE(changed.ok());
  EXPECT_TRUE(base::Is(changed.error(), base::ErrPermission)) << changed.error().Text();
  EXPECT_EQ((*opened)->settings().CurrentSettings().templates_folder, "T");
}

TEST_F(SettingsTest, AFailedSaveIsReported) {
  // The hook returns the errno to inject at a step, and 0 lets the step go ahead.
  atomicfile::internal::fault_for_testing = [](atomicfile::internal::Step s) {
    return s == atomicfile::internal::Step::kSync ? EIO : 0;
  };
  auto changed = v_->settings().UpdateSettings([](Settings& s) { s.templates_folder = "T"; });
  // Cleared before the first ASSERT, because the hook is global and an early return would leave it
  // failing later tests' writes.
  atomicfile::internal::fault_for_testing = nullptr;
  ASSERT_FALSE(changed.ok());
  EXPECT_THAT(changed.error().Text(), ::testing::StartsWith("syncing "));
  EXPECT_EQ(v_->settings().CurrentSettings().templates_folder, "T");
  EXPECT_EQ(Reopen()->settings().CurrentSettings().templates_folder, "");
}

TEST_F(SettingsTest, PinnedNotes) {
  // The second "b" succeeds but adds nothing.
  for (const char* p : {"a", "b", "c", "b"}) ASSERT_TRUE(v_->settings().Pin(p).ok());
  EXPECT_THAT(v_->settings().CurrentSettings().pinned, ElementsAre("a", "b", "c"));
  // From a, b, c: "c" comes first, "x" is skipped as not pinned, "a" follows, the repeated "c" is
  // ignored, and the unnamed "b" goes last.
  EXPECT_THAT(v_->settings().SetPinOrder({"c", "x", "a", "c"})->pinned, ElementsAre("c", "a", "b"));
  EXPECT_THAT(v_->settings().Unpin("x")->pinned, ElementsAre("c", "a", "b"));
  // A renamed entry keeps its place in the order.
  EXPECT_THAT(v_->settings().RenamePinned("a", "z")->pinned, ElementsAre("c", "z", "b"));
  EXPECT_THAT(v_->settings().Unpin("c")->pinned, ElementsAre("z", "b"));
  EXPECT_THAT(Reopen()->settings().CurrentSettings().pinned, ElementsAre("z", "b"));

  // The damaged file makes the pin fail instead of being overwritten. The file is changed before
  // memory, so the list in memory stays as it was.
  Put(".tavry/localsettings.json", "{broken");
  auto failed = v_->settings().Pin("n");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(v_->settings().CurrentSettings().pinned, ElementsAre("z", "b"))
      << "a failed write changes nothing";
}

TEST_F(SettingsTest, ReferencesFollowTheNoteIdentity) {
  auto ids = std::make_shared<FakeIdentity>();
  ids->ids = {{"a.md", "aa"}, {"b.md", "bb"}};
  v_->settings().SetNoteIdentity(ids);
  ASSERT_TRUE(v_->settings().Pin("a.md").ok());
  ASSERT_TRUE(v_->settings().Pin("b.md").ok());
  ASSERT_TRUE(v_->settings().Pin("plain.md").ok());
  ASSERT_TRUE(v_->settings().UpdateSettings([](Settings& s) { s.last_open_note = "b.md"; }).ok());
  EXPECT_THAT(Read(".tavry/localsettings.json"), ::testing::HasSubstr(R"("id": "aa")"));
  EXPECT_THAT(Read(".tavry/settings.json"),
              ::testing::HasSubstr("\"lastOpenNote\": {\n    \"id\": \"bb\"\n  }"));

  // The notes move and one is deleted; the references find the moved ones.
  ids->ids = {{"moved/b.md", "bb"}};
  // Setting the provider again, even the same object, is what resolves the stored references anew.
  v_->settings().SetNoteIdentity(ids);
  // "aa" has no path any more, so its pin drops out; "plain.md" never had an id and is kept by its
  // path.
  EXPECT_THAT(v_->settings().CurrentSettings().pinned, ElementsAre("moved/b.md", "plain.md"));
  EXPECT_EQ(v_->settings().CurrentSettings().last_open_note, "moved/b.md");
  auto v = Reopen();
  EXPECT_THAT(v->settings().CurrentSettings().pinned, ElementsAre("plain.md"))
      << "no identity: ids resolve to nothing";
  EXPECT_EQ(v->settings().PathOf(Ref{"", "gone.md"}), "gone.md");
  EXPECT_THAT(v->settings().RefsFor({"", "x.md"}), ElementsAre(Ref{"", "x.md"}));
}

TEST_F(SettingsTest, CommitMoveCarriesPinnedFolders) {
  // "AB/x.md" begins with the moved folder's name but does not lie in it, so a bare prefix
  // comparison would wrongly rename it.
  for (const char* p : {"A", "A/n.md", "AB/x.md"}) ASSERT_TRUE(v_->settings().Pin(p).ok());
  ASSERT_TRUE(v_->moves().CommitMove("A", "B").ok());
  EXPECT_THAT(v_->settings().CurrentSettings().pinned,
              ElementsAreArray({"B", "B/n.md", "AB/x.md"}));
}

}  // namespace
}  // namespace tavry::vault
