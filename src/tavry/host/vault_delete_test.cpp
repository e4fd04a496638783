// Deleting vaults and losing access to them, over real vault folders: what is removed, what goes
// to the desktop's trash, what stays, what the windows are told, and a kill in the middle.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/host/vault_removal.h"
#include "tavry/service/host_methods.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using appshell::Json;
using ::testing::HasSubstr;

// The deletion at the node refused, as for a person who owns no key of the vault.
class RefusingOps : public VaultOps {
 public:
  base::Result<int64_t> DeleteVaultAtNode(Coordinator&, bool) override {
    return base::Error::New(kNotOwner);
  }
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The desktop's data folder of this test program, which holds its trash. GLib reads HOME and
// XDG_DATA_HOME once per process, so they are read once, here, and each test empties the trash
// instead of pointing elsewhere.
class DataHome {
 public:
  DataHome() : path_(fs::path(::testing::TempDir()) / ("tavry-data-" + std::to_string(getpid()))) {
    fs::create_directories(path_);
    setenv("XDG_DATA_HOME", path_.c_str(), 1);
    // GIO checks the home folder before trashing; the tests' homes come and go, so GLib is
    // shown one that lasts as long as the program.
    const char* home = std::getenv("HOME");
    std::string kept = home != nullptr ? home : "";
    setenv("HOME", path_.c_str(), 1);
    g_get_home_dir();
    g_get_user_data_dir();
    if (home != nullptr) {
      setenv("HOME", kept.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~DataHome() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path Trash() const { return path_ / "Trash"; }
  // Empties the trash but keeps its folders, which GIO makes only once a process.
  void EmptyTrash() const {
    for (const char* part : {"files", "info"}) {
      fs::path dir = Trash() / part;
      if (!fs::exists(dir)) continue;
      for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }
  }

 private:
  fs::path path_;
};
const DataHome& Home() {
  static const DataHome home;
  return home;
}

// Made when the tests start, before any of them reads HOME, and only in a program that runs these
// tests. Not while statics are built: a test program may first start itself again under a wrapper,
// and a folder made before that would never be removed. Not for other tests: a death test's child
// never removes it, and a web view's helper processes may still write into it after the program
// ended.
class DataHomeFirst : public ::testing::Environment {
  void SetUp() override {
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *tests.GetTestSuite(i);
      if (std::string_view(suite.name()) == "VaultDeleteTest" && suite.should_run()) {
        (void)Home();
        return;
      }
    }
  }
};
[[maybe_unused]] const ::testing::Environment* const kDataHomeFirst =
    ::testing::AddGlobalTestEnvironment(new DataHomeFirst);

class VaultDeleteTest : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Home().EmptyTrash();
  }

  // A vault of the note files, open with plain files on, settled.
  RuntimePtr OpenNotes(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& notes,
                       appshell::ViewId view = 0) {
    std::string folder = Folder(name, notes);
    EXPECT_TRUE(Svc().folders().ChoosePlainFilesForFolder(folder).ok());
    auto rt = Svc().opening().OpenPath({view}, folder);
    EXPECT_TRUE(rt.ok()) << rt.error().Text();
    auto c = (*rt)->WaitCoordinator(60s);
    EXPECT_NE(c.coord, nullptr) << c.reason;
    if (c.coord) {
      EXPECT_TRUE(c.coord->WaitSettled());
    }
    return *rt;
  }

  vsync::VaultID VaultIdOf(const RuntimePtr& rt) {
    return Inside(*rt->Coordinator()).keyring().vault_id();
  }

  static PersonVault Entry(const vsync::VaultID& id, const std::string& name) {
    PersonVault v;
    v.vault_id = id;
    v.name = name;
    return v;
  }

  void PersonHas(const vsync::VaultID& id) {
    base::MutexLock lock(identity_->mu);
    identity_->has_set = true;
    identity_->records.vaults.push_back(Entry(id, "Notes"));
  }

  // The trashed files by their original path, with their trash name.
  std::map<std::string, std::string> Trashed() {
    std::map<std::string, std::string> out;
    fs::path info = Home().Trash() / "info";
    if (!fs::exists(info)) return out;
    for (const auto& e : fs::directory_iterator(info)) {
      std::string text = ReadAll(e.path());
      auto at = text.find("Path=");
      // The recorded path is escaped as in a URI.
      std::string path = text.substr(at + 5, text.find('\n', at) - at - 5);
      char* plain = g_uri_unescape_string(path.c_str(), nullptr);
      out[plain != nullptr ? plain : path] = e.path().stem().string();
      g_free(plain);
    }
    return out;
  }

  // Waits until the runtime left the registry and its removal step ran.
  void WaitGone(const RuntimePtr& rt) {
    rt->Closed().Wait();
    for (int i = 0; i < 3000 && Svc().RuntimeByRoot(rt->root) != nullptr; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(Svc().RuntimeByRoot(rt->root), nullptr);
  }
};

TEST_F(VaultDeleteTest, DeletingHereNeedsTheNameAndTheNode) {
  RuntimePtr rt = OpenNotes("Notes", {{"a.md", "# A\n"}, {"Sub/b.md", "# B\n"}}, 1);
  const std::string root = rt->root;
  PersonHas(VaultIdOf(rt));
  for (const char* typed : {"notes", "", "Note"}) {
    EXPECT_EQ(Svc().deletion().DeleteVault({1}, typed, true).error().Text(),
              "the name typed is not the vault's name")
        << typed;
  }
  Svc().SetVaultOps(std::make_shared<RefusingOps>());
  EXPECT_EQ(Svc().deletion().DeleteVault({1}, "Notes", true).error().Text(), kNotOwner);
  EXPECT_TRUE(fs::exists(root + "/.tavry/keyring.json")) << "a refusal at the node changes nothing";
  EXPECT_FALSE(rt->IsClosing());
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::records).vaults[0].deleted_at, 0);

  Svc().SetVaultOps(std::make_shared<VaultOps>());
  auto status = Svc().deletion().DeleteVaultStatus({1});
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->may);
  EXPECT_EQ(status->as, "owner");
  EXPECT_EQ(status->name, "Notes");

  // The vault's node cannot be reached: nothing is deleted, here or there.
  EXPECT_THAT(Svc().deletion().DeleteVault({1}, "Notes", false).error().Text(),
              HasSubstr("deleting the vault at its node: bucket "));
  EXPECT_TRUE(fs::exists(root + "/.tavry/keyring.json"));
  EXPECT_FALSE(rt->IsClosing());
  // Without a node address the deletion is this device's alone.
  rt->Coordinator()->sync().cloud().SetCloudURL("");
  events_.Clear();
  ASSERT_TRUE(Svc().deletion().DeleteVault({1}, "  Notes ", false).ok());
  // A change the opening vault was still announcing may come first; the close comes once, last.
  const std::vector<std::string> told = events_.Names(1);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), "vault:closed");
  EXPECT_EQ(std::count(told.begin(), told.end(), "vault:closed"), 1);
  EXPECT_EQ(events_.Count("person:changed"), 1);
  EXPECT_NE(identity_->Copy(&testing::TestIdentity::records).vaults[0].deleted_at, 0);
  EXPECT_FALSE(identity_->Copy(&testing::TestIdentity::records).vaults[0].delete_files);
  WaitGone(rt);
  EXPECT_FALSE(fs::exists(root + "/.tavry"));
  EXPECT_THAT(ReadAll(root + "/Sub/b.md"), HasSubstr("# B\n"))
      << "without the files flag the notes stay";
  EXPECT_TRUE(RecentVaults().empty());
}

TEST_F(VaultDeleteTest, DeletingTheFilesTouchesNothingOutsideTheVault) {
  std::string outside = Folder("Outside", {{"kept.md", "# Kept\n"}});
  RuntimePtr rt = OpenNotes("Notes", {{"a.md", "# A\n"}, {"Sub/Deep/b.md", "# B\n"}}, 1);
  const std::string root = rt->root;
  fs::create_directory_symlink(outside, root + "/Linked");
  std::ofstream(root + "/Sub/todo.txt") << "not a note";
  fs::create_directories(root + "/assets");
  std::ofstream(root + "/assets/pic.png") << "png";

  rt->Coordinator()->sync().cloud().SetCloudURL("");
  ASSERT_TRUE(Svc().deletion().DeleteVault({1}, "Notes", true).ok());
  WaitGone(rt);
  EXPECT_FALSE(fs::exists(root + "/a.md"));
  EXPECT_FALSE(fs::exists(root + "/Sub/Deep")) << "emptied folders go";
  EXPECT_FALSE(fs::exists(root + "/assets"));
  EXPECT_EQ(ReadAll(root + "/Sub/todo.txt"), "not a note") << "a file that is no note stays";
  EXPECT_TRUE(fs::is_symlink(root + "/Linked")) << "a linked folder is not followed";
  EXPECT_EQ(ReadAll(outside + "/kept.md"), "# Kept\n");
  EXPECT_TRUE(Trashed().empty()) << "the user's own deletion does not fill the trash";
}

TEST_F(VaultDeleteTest, ADeletionNoticeMovesTheNotesToTheTrash) {
  RuntimePtr rt = OpenNotes("Notes", {{"a.md", "# A\n"}, {"Sub/b.md", "# B\n"}}, 3);
  const std::string root = rt->root;
  PersonHas(VaultIdOf(rt));
  vsync::DeletionNotice notice;
  notice.at = 1700000000000;
  notice.files = true;
  events_.Clear();
  Svc().deletion().HandleDeleted(rt, notice);
  Svc().deletion().HandleDeleted(rt, notice);  // a second notice for the same vault does nothing
  WaitGone(rt);

  auto revoked = events_.All();
  ASSERT_EQ(events_.Count("vault:revoked"), 1);
  for (const auto& e : revoked) {
    if (e.name != "vault:revoked") continue;
    EXPECT_EQ(e.view, 3u);
    EXPECT_EQ(e.args[0], Json({{"name", "Notes"},
                               {"path", root},
                               {"reason", "deleted"},
                               {"next", ToJson(VaultInfo{})},
                               {"kept", 0}}));
  }
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::records).vaults[0].deleted_at, notice.at);
  EXPECT_FALSE(fs::exists(root + "/.tavry"));
  EXPECT_FALSE(fs::exists(root + "/a.md"));

  // Restored from the trash as a file manager does, by the record of where each came from: a
  // forged notice loses nothing, the history and keys included.
  auto trashed = Trashed();
  ASSERT_EQ(trashed.size(), 3u);
  EXPECT_EQ(trashed.count(root + "/.tavry-removed"), 1u);
  fs::path files = Home().Trash() / "files";
  for (const auto& [path, name] : trashed) {
    fs::create_directories(fs::path(path).parent_path());
    fs::rename(files / name, path);
  }
  EXPECT_THAT(ReadAll(root + "/a.md"), HasSubstr("# A\n"));
  EXPECT_THAT(ReadAll(root + "/Sub/b.md"), HasSubstr("# B\n"));
  EXPECT_TRUE(fs::exists(root + "/.tavry-removed/keyring.json"));
}

TEST_F(VaultDeleteTest, VaultsDeletedElsewhereAreReapedOpenOrNot) {
  RuntimePtr open = OpenNotes("Open", {{"a.md", "# A\n"}});
  const std::string open_root = open->root;
  RememberVault(open_root);
  std::string closed = MadeVault("Closed");
  std::ofstream(closed + "/c.md") << "# C\n";
  RememberVault(closed);
  auto closed_id = vsync::ParseKeyring(*base::ReadFile(closed + "/.tavry/keyring.json"))->vault_id;
  {
    base::MutexLock lock(identity_->mu);
    identity_->has_set = true;
    identity_->records.vaults = {Entry(VaultIdOf(open), "Open"), Entry(closed_id, "Closed")};
    identity_->records.vaults[0].deleted_at = 5;
    identity_->records.vaults[1].deleted_at = 6;
    identity_->records.vaults[1].delete_files = true;
  }
  events_.Clear();
  Svc().deletion().ReapDeletedVaults();
  WaitGone(open);
  EXPECT_FALSE(fs::exists(open_root + "/.tavry"));
  EXPECT_THAT(ReadAll(open_root + "/a.md"), HasSubstr("# A\n"));
  EXPECT_FALSE(fs::exists(closed));
  EXPECT_EQ(Trashed().count(closed + "/c.md"), 1u);
  EXPECT_EQ(events_.Count("vault:revoked"), 1) << "only the open vault had windows to tell";
  EXPECT_TRUE(RecentVaults().empty());

  // An unreadable person set reaps nothing.
  std::string kept = MadeVault("Kept");
  {
    base::MutexLock lock(identity_->mu);
    identity_->has_set = false;
  }
  Svc().deletion().ReapDeletedVaults();
  EXPECT_TRUE(fs::exists(kept + "/.tavry/keyring.json"));
}

TEST_F(VaultDeleteTest, ARevocationKeepsTheUnsharedNotesAndTrashesTheRest) {
  RuntimePtr rt = OpenNotes("Notes", {{"a.md", "# A\n"}});
  const std::string root = rt->root;
  Revocation r{"device", 1700000000000, base::Hex(VaultIdOf(rt)), "Notes"};
  events_.Clear();
  Svc().deletion().HandleRevoked(rt, r);
  WaitGone(rt);
  EXPECT_EQ(ReadRevoked(root), r);
  EXPECT_EQ(Trashed().count(root + "/a.md"), 1u);
  ASSERT_EQ(events_.Count("vault:revoked"), 1);
  Json record;
  for (const auto& e : events_.All()) {
    if (e.name == "vault:revoked") record = e.args[0];
  }
  EXPECT_EQ(record["reason"], "device");
  // The note was never shared, so this device's copy is kept where the user sees it.
  const std::string kept = root + "/" + std::string(reconcile::kUnsyncedFolder);
  ASSERT_EQ(record["kept"], 1);
  EXPECT_EQ(record["keptIn"], reconcile::kUnsyncedFolder);
  ASSERT_TRUE(fs::exists(kept));
  for (const auto& e : fs::directory_iterator(kept)) {
    EXPECT_NE(ReadAll(e.path()).find("# A"), std::string::npos);
  }
  EXPECT_FALSE(Svc().opening().OpenVault({}, root).ok()) << "the folder opens as revoked";
}

// Every path under the folder, relative to it, links not followed; empty when it is gone.
std::vector<std::string> Left(const std::string& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(e.path().lexically_relative(root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(VaultDeleteTest, AWipeLeavesTheRecordTheUnsyncedNotesAndWhatIsNoNote) {
  const std::string outside = Folder("Outside", {{"kept.md", "# Kept\n"}});
  const std::string root = Folder("Wiped", {{"Unsynced notes/a.md", "# A\n"},
                                            {"Plans/b.md", "# B\n"},
                                            {"Plans/Deep/board.SVG", "<svg/>"},
                                            {"assets/x/pic.png", "png"},
                                            {"Files/c.pdf", "pdf"},
                                            {".config/own.md", "never the vault's"},
                                            {".tavry/keyring.json", "{}"},
                                            {".tavry/store/chunk", "sealed"}});
  fs::create_directory_symlink(outside, root + "/Linked");
  const Revocation r{"removed", 1700000000000, std::string(32, 'a'), "Wiped"};
  ASSERT_TRUE(WipeRevokedVault(root, r).ok());

  EXPECT_EQ(Left(root), (std::vector<std::string>{
                            ".config", ".config/own.md", ".tavry", ".tavry/revoked.json", "Files",
                            "Files/c.pdf", "Linked", "Unsynced notes", "Unsynced notes/a.md"}));
  EXPECT_EQ(ReadAll(root + "/Unsynced notes/a.md"), "# A\n");
  EXPECT_TRUE(fs::is_symlink(root + "/Linked")) << "a linked folder is not followed";
  EXPECT_EQ(ReadAll(outside + "/kept.md"), "# Kept\n");
  EXPECT_EQ(ReadAll(root + "/.config/own.md"), "never the vault's") << "hidden: the user's own";
  EXPECT_EQ(fs::status(root + "/.tavry/revoked.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadRevoked(root), r);
  // The notes go to the trash rather than being deleted: a revocation this device misjudged must
  // not erase what the user wrote.
  const auto trashed = Trashed();
  for (const char* rel : {"/Plans/b.md", "/Plans/Deep/board.SVG", "/assets/x/pic.png"}) {
    EXPECT_EQ(trashed.count(root + rel), 1u) << rel;
  }

  // Rejoining clears the record; clearing it twice is no error, but a record that cannot be
  // deleted is.
  ASSERT_TRUE(ClearRevoked(root).ok());
  EXPECT_FALSE(ReadRevoked(root));
  EXPECT_FALSE(fs::exists(root + "/.tavry/revoked.json"));
  EXPECT_TRUE(ClearRevoked(root).ok());
  fs::create_directories(root + "/.tavry/revoked.json/inside");
  EXPECT_FALSE(ClearRevoked(root).ok());
}

// Taking a vault deleted by its owners off the disk, here (deleting) and as learnt from elsewhere
// (the notes to the trash), with the notes and without.
TEST_F(VaultDeleteTest, ADeletedVaultGoesWithItsNotesOrLeavesThem) {
  using Remove = base::Result<void> (*)(const std::string&, NoteFiles);
  using Files = std::vector<std::pair<std::string, std::string>>;
  const Files hidden = {{".tavry/keyring.json", "{}"}, {".tavry/store/chunk", "sealed"}};
  Files notes = hidden;
  notes.insert(notes.end(), {{"n.md", "# N\n"}, {"Unsynced notes/u.md", "# U\n"}});
  Files beside = notes;
  beside.emplace_back("letter.txt", "mine");
  struct Case {
    const char* name;
    Remove remove;
    NoteFiles files;
    const Files& in;
    std::vector<std::string> left;
  } cases[] = {
      {"Deleted", RemoveVaultFromDisk, NoteFiles::kDelete, notes, {}},
      {"Trashed", TrashVaultFromDisk, NoteFiles::kTrash, notes, {}},
      {"DeletedBeside", RemoveVaultFromDisk, NoteFiles::kDelete, beside, {"letter.txt"}},
      {"Kept",
       TrashVaultFromDisk,
       NoteFiles::kKeep,
       notes,
       {"Unsynced notes", "Unsynced notes/u.md", "n.md"}},
      {"KeptEmpty", RemoveVaultFromDisk, NoteFiles::kKeep, hidden, {}},
  };
  std::string trashed_root;
  for (const Case& c : cases) {
    const std::string root = Folder(c.name, c.in);
    if (c.files == NoteFiles::kTrash) trashed_root = root;
    ASSERT_TRUE(c.remove(root, c.files).ok()) << c.name;
    EXPECT_EQ(Left(root), c.left) << c.name;
    EXPECT_EQ(fs::exists(root), !c.left.empty()) << c.name << ": the folder goes once empty";
  }
  const auto trashed = Trashed();
  EXPECT_EQ(trashed.count(trashed_root + "/Unsynced notes/u.md"), 1u)
      << "the kept notes go with the rest";
  EXPECT_EQ(trashed.count(trashed_root + "/.tavry-removed"), 1u);
}

TEST_F(VaultDeleteTest, ClearingARemovedVaultKeepsWhatTheUserPutBeside) {
  std::string dir = *VaultsDir();
  auto removed = [&](const std::string& name) {
    std::string root = dir + "/" + name;
    fs::create_directories(root + "/.tavry");
    std::ofstream(root + "/.tavry/revoked.json") << R"({"reason":"removed","at":0})";
    RememberVault(root);
    return root;
  };
  std::string bare = removed("Bare"), beside = removed("Beside");
  std::ofstream(beside + "/letter.txt") << "mine";
  ASSERT_TRUE(Svc().folders().ClearRemovedVault(bare).ok());
  ASSERT_TRUE(Svc().folders().ClearRemovedVault(beside).ok());
  EXPECT_FALSE(fs::exists(bare));
  EXPECT_EQ(ReadAll(beside + "/letter.txt"), "mine");
  EXPECT_TRUE(RecentVaults().empty()) << "both are forgotten";
}

TEST_F(VaultDeleteTest, AFolderLockedByAnotherProcessIsLeftAlone) {
  std::string root = MadeVault("Busy");
  std::ofstream(root + "/n.md") << "# N\n";
  testing::OtherProcessHold other(root);
  auto refused = RemoveVaultFromDisk(root, NoteFiles::kDelete);
  other.LetGo();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), reconcile::ErrVaultBusy));
  EXPECT_TRUE(fs::exists(root + "/.tavry/keyring.json"));
  EXPECT_TRUE(fs::exists(root + "/n.md"));
}

// A removal killed at any moment leaves the whole vault or a folder that is no vault any more.
TEST_F(VaultDeleteTest, AKillDuringTheRemovalNeverLeavesHalfAVault) {
  constexpr int kNotes = 400;
  for (int delay_us : {0, 300, 1000, 3000, 10000}) {
    std::string root = MadeVault("V" + std::to_string(delay_us));
    for (int i = 0; i < kNotes; ++i) std::ofstream(root + "/n" + std::to_string(i) + ".md") << i;
    pid_t child = fork();
    if (child == 0) _exit(RemoveVaultFromDisk(root, NoteFiles::kDelete).ok() ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    int notes = 0;
    if (fs::exists(root)) {
      for (const auto& e : fs::directory_iterator(root)) notes += e.path().extension() == ".md";
    }
    if (fs::exists(root + "/.tavry/keyring.json")) {
      EXPECT_EQ(notes, kNotes) << delay_us << ": a vault that still opens has every note";
    }
    // Whatever was left, a second removal finishes it.
    ASSERT_TRUE(RemoveVaultFromDisk(root, NoteFiles::kDelete).ok()) << delay_us;
    EXPECT_FALSE(fs::exists(root)) << delay_us;
  }
}

TEST_F(VaultDeleteTest, DevicesAreRevokedAndUntrackedOnesRemoved) {
  vsync::DeviceID self;
  self.fill(1);
  {
    base::MutexLock lock(identity_->mu);
    identity_->self = self;
  }
  appshell::Bindings b;
  BindHostMethods(b, Svc());
  auto call = [&](const std::string& name, Json args) {
    return (*b.Find(name))(appshell::CallContext{}, args);
  };
  struct Case {
    std::string id, error;
  } cases[] = {
      {std::string(31, 'a'), "invalid device id"},
      {std::string(32, 'g'), "invalid device id"},
      {base::Hex(self), "this device cannot remove itself; remove it from another of yours"},
      {"  " + std::string(32, 'b') + " ", ""},
  };
  for (const Case& c : cases) {
    auto r = call("RevokeDevice", Json::array({c.id}));
    EXPECT_EQ(r.ok() ? "" : r.error().Text(), c.error) << c.id;
  }
  vsync::DeviceID other;
  other.fill(0xbb);
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::revoked), std::vector<vsync::DeviceID>{other});
  EXPECT_EQ(events_.Count("person:changed"), 1);

  EXPECT_EQ(*call("UntrackedVaultDevices", Json::array()), Json::array());
  EXPECT_EQ(call("RemoveUntrackedDevice", Json::array({"x", base::Hex(self)})).error().Text(),
            "not a vault id");
  EXPECT_EQ(call("RemoveUntrackedDevice", Json::array({base::Hex(self), "y"})).error().Text(),
            "not a device id");
  EXPECT_EQ(
      call("RemoveUntrackedDevice", Json::array({base::Hex(self), base::Hex(self)})).error().Text(),
      "this vault is not open on this device");
  EXPECT_EQ(call("DeleteVaultStatus", Json::array()).error().Text(), app::kNoVaultOpen);
}

}  // namespace
}  // namespace tavry
