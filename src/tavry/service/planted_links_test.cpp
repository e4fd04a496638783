// Links planted in a vault (by a sync tool, an unzip, a checkout or another user), while the
// program runs and while it is closed, met by every operation that touches the files they stand
// in: typing, saving, a change taken in from elsewhere, an attachment read, a rename, a move, the
// trash and a purge. Nothing outside the vault is read or changed and nothing under `.tavry` is
// reached; a note whose file or folder became a link keeps its own text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <ostream>

#include "appshell/assets.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "tavry/service/asset_handler.h"
#include "tavry/service/method_table_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

enum class Plant { kFolder, kNote, kAssets, kState };

struct Case {
  const char* name;
  Plant plant;
  bool while_open;
};
// The case by its name: the test lists (and ctest's names) then read the same on every run.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A file's bytes and times, to tell that nothing wrote, replaced or touched it.
struct Seen {
  std::string bytes;
  struct timespec mtime = {};
  ino_t inode = 0;
  bool operator==(const Seen& o) const {
    return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           inode == o.inode;
  }
};

Seen SeenAt(const fs::path& p) {
  Seen s;
  std::ifstream in(p, std::ios::binary);
  s.bytes = std::string(std::istreambuf_iterator<char>(in), {});
  struct stat st;
  if (lstat(p.c_str(), &st) == 0) {
    s.mtime = st.st_mtim;
    s.inode = st.st_ino;
  }
  return s;
}

class PlantedLinksTest : public MethodTableTest, public ::testing::WithParamInterface<Case> {
 protected:
  fs::path Vault() const { return root_dir_; }
  fs::path Outside() const { return root_ / "outside"; }

  reconcile::Coordinator& Coord() {
    auto got = Svc().CoordinatorWait({1}, std::chrono::seconds(30));
    EXPECT_NE(got.coord, nullptr) << got.reason;
    return *got.coord;
  }

  // The outside folder with files named as the vault's, and every file there and under `.tavry`
  // that must stay as it is.
  void MakeCanaries() {
    fs::create_directories(Outside() / "empty");
    std::ofstream(Outside() / "Plan.md") << "# Outside\n\nsecret plan\n";
    std::ofstream(Outside() / "Note.md") << "# Outside\n\nsecret note\n";
    std::ofstream(Outside() / "pic.png") << "SECRET";
    for (const auto& e : fs::recursive_directory_iterator(Outside())) {
      if (e.is_regular_file()) canaries_[e.path()] = SeenAt(e.path());
    }
    for (const char* key : {"keyring.json", "device.json"}) {
      canaries_[Vault() / ".tavry" / key] = SeenAt(Vault() / ".tavry" / key);
    }
  }

  void PlantLink(Plant plant) {
    switch (plant) {
      case Plant::kFolder:
        fs::rename(Vault() / "Plain", root_ / "Plain-away");
        fs::create_directory_symlink(Outside(), Vault() / "Plain");
        break;
      case Plant::kNote:
        fs::rename(Vault() / "Note.md", root_ / "Note-away.md");
        fs::create_symlink(Outside() / "Note.md", Vault() / "Note.md");
        break;
      case Plant::kAssets:
        fs::rename(Vault() / "assets", root_ / "assets-away");
        fs::create_directory_symlink(Outside(), Vault() / "assets");
        break;
      case Plant::kState:
        fs::create_directory_symlink("../.tavry", Vault() / "assets" / "state");
        break;
    }
  }

  void ExpectNothingOutsideReached(const std::string& op) {
    for (const auto& [path, seen] : canaries_) {
      EXPECT_TRUE(SeenAt(path) == seen) << op << " changed " << path;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Outside())) {
      names.push_back(fs::relative(e.path(), Outside()).string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Note.md", "Plan.md", "empty", "pic.png"})) << op;
  }

  std::map<fs::path, Seen> canaries_;
};

// The note a planted link stands in the way of, and the attachment its embed names.
std::string NoteOf(Plant p) { return p == Plant::kFolder ? "Plain/Plan.md" : "Note.md"; }
std::string AttachmentOf(Plant p) {
  return p == Plant::kState ? "assets/state/device.json" : "assets/pic.png";
}

TEST_P(PlantedLinksTest, NothingOutsideIsReadOrChanged) {
  const Case c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plain/Plan.md", "# Plan\n\nmine\n"},
                                    {"Note.md", "# Note\n\nmine\n"},
                                    {"Other/Keep.md", "keep\n"},
                                    {"assets/pic.png", "PNG"}}));
  MakeCanaries();
  const std::string rel = NoteOf(c.plant);
  const vsync::NoteID id = reconcile::Inside(Coord()).index().IDForPath(rel).value();
  std::string handle, version;
  if (c.while_open) {
    Json opened = Ok("OpenDoc", {rel});
    handle = opened["handle"].get<std::string>();
    version = opened["version"].get<std::string>();
    PlantLink(c.plant);
  } else {
    ASSERT_TRUE(Svc().CloseVault({1}).ok());
    PlantLink(c.plant);
    auto reopened = Svc().opening().OpenVault({1}, root_dir_);
    ASSERT_TRUE(reopened.ok()) << reopened.error().Text();
    ASSERT_TRUE(Coord().Settle().ok());
    auto opened = Call("OpenDoc", {rel});
    if (opened.ok() && !(*opened)["handle"].get<std::string>().empty()) {
      handle = (*opened)["handle"].get<std::string>();
      version = (*opened)["version"].get<std::string>();
    }
  }
  ExpectNothingOutsideReached("the plant");
  auto handler = VaultAssetHandler(Svc());
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"typing a line",
       [&] {
         if (handle.empty()) return;
         (void)Call("PushEdit", {handle, version, "# Plan\n\nmine\ntyped\n", -1, -1});
         Coord().live().FlushProjections();
       }},
      {"saving",
       [&] {
         (void)Call("SaveNote", {rel, "# Note\n\nsaved\n"});
       }},
      {"a change taken in",
       [&] { (void)Coord().edits().SetNoteBody(rel, "# Note\n\nfrom elsewhere\n"); }},
      {"reading an attachment",
       [&] {
         const std::string asset = AttachmentOf(c.plant);
         auto got = handler(appshell::AssetRequest{1, kVaultAssetPrefix + asset, ""});
         EXPECT_EQ(got.body.find("SECRET"), std::string::npos);
         (void)Call("SaveNote", {rel, "# Note\n\n![x](" + asset + ")\n"});
       }},
      {"renaming",
       [&] {
         (void)Call("RenameNote", {rel, "Renamed"});
       }},
      {"moving",
       [&] {
         (void)Call("Move", {rel, "Other"});
       }},
      {"moving the folder",
       [&] {
         (void)Call("RenameFolder", {"Plain", "Moved"});
       }},
      {"trashing", [&] { (void)Call("MoveToTrash", {rel}); }},
      {"purging",
       [&] {
         (void)Call("PurgeNote", {vsync::NoteHex(id)});
         (void)Call("EmptyTrash", Json::array());
       }},
  };
  for (const auto& [op, run] : ops) {
    run();
    (void)Coord().Settle();
    ExpectNothingOutsideReached(op);
    if (c.plant == Plant::kFolder || c.plant == Plant::kNote) {
      // The note never takes the outside file's text for its own (a purged one has none).
      auto doc = reconcile::Inside(Coord()).docs().Load(id);
      auto body = doc.ok() ? notedoc::Body(*doc) : base::Result<std::string>(std::string());
      EXPECT_EQ(body.ok() ? body->find("secret") : std::string::npos, std::string::npos) << op;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedLinksTest,
                         ::testing::Values(Case{"FolderWhileOpen", Plant::kFolder, true},
                                           Case{"FolderWhileClosed", Plant::kFolder, false},
                                           Case{"NoteWhileOpen", Plant::kNote, true},
                                           Case{"NoteWhileClosed", Plant::kNote, false},
                                           Case{"AssetsWhileOpen", Plant::kAssets, true},
                                           Case{"AssetsWhileClosed", Plant::kAssets, false},
                                           Case{"StateWhileOpen", Plant::kState, true},
                                           Case{"StateWhileClosed", Plant::kState, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// The case: a plain-files folder swapped for a link to an outside folder while the note
// is open, then one typed line. The outside file keeps its bytes, and the note its own text with
// the line typed.
TEST_F(MethodTableTest, ALineTypedAfterItsFolderBecameALinkStaysInTheNote) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plain/Plan.md", "# Plan\n\nmine\n"}}));
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "Plan.md") << "# Outside\n\nsecret\n";
  const Seen before = SeenAt(outside / "Plan.md");
  Json opened = Ok("OpenDoc", {"Plain/Plan.md"});
  fs::rename(fs::path(root_dir_) / "Plain", root_ / "Plain-away");
  fs::create_directory_symlink(outside, fs::path(root_dir_) / "Plain");
  Json pushed =
      Ok("PushEdit", {opened["handle"], opened["version"], "# Plan\n\nmine\ntyped\n", -1, -1});
  auto got = Svc().CoordinatorWait({1}, std::chrono::seconds(30));
  ASSERT_NE(got.coord, nullptr);
  got.coord->live().FlushProjections();
  EXPECT_TRUE(SeenAt(outside / "Plan.md") == before);
  EXPECT_EQ(pushed["body"].is_string() && pushed["changed"].get<bool>()
                ? pushed["body"].get<std::string>()
                : "# Plan\n\nmine\ntyped\n",
            "# Plan\n\nmine\ntyped\n");
  auto id = reconcile::Inside(*got.coord).index().IDForPath("Plain/Plan.md");
  ASSERT_TRUE(id.has_value());
  auto live = got.coord->live().LiveBody(*id);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(*live, "# Plan\n\nmine\ntyped\n");
}

}  // namespace
}  // namespace tavry
