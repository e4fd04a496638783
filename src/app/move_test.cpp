// Renaming, moving and trashing in a real vault folder: links follow, and a move that fails
// leaves them as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::app {
namespace {

using reconcile::Disk;
using reconcile::Save;
using reconcile::TestDir;

// The text after the note's front matter.
std::string Body(const TestDir& dir, const std::string& rel) {
  // The marker searched for is six characters long, hence the 6: the result starts right after the
  // blank line that follows the closing dashes. Text without the marker comes back whole.
  const std::string text = Disk(dir, rel);
  const size_t end = text.find("\n---\n\n");
  return end == std::string::npos ? text : text.substr(end + 6);
}

// Makes a directory refuse new entries while it lives: read-only, and immutable where the tests
// run as root, whom no mode stops.
class Unwritable {
 public:
  explicit Unwritable(std::string dir) : dir_(std::move(dir)) { Set(true); }
  ~Unwritable() { Set(false); }

 private:
  // Both directions go through here, so the destructor undoes what the constructor set.
  void Set(bool on) {
    ::chmod(dir_.c_str(), on ? 0555 : 0755);
    // For other users the mode bits are enough, and changing the immutable flag takes a privilege
    // they normally lack.
    if (geteuid() != 0) return;
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // The flags are read first and only this bit is changed, so the directory keeps whatever
      // other flags it had.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::string dir_;
};

// One link by bare name, one by path with a label and one by path with a heading. A rename has to
// change all three, while a move to another folder changes only the two that spell out the path.
const char kLinker[] =
    "# Linker\n\nSee [[Plan]], [[Inbox/Plan|the plan]] and [[Inbox/Plan#Goals]].\n";

// Covers three outcomes of a rename: the planned path equals the present one, the name is free,
// and the name is taken.
TEST(Rename, LinksFollowAndTheSameNameChangesNothing) {
  TestDir dir;
  Save(dir, "Inbox/Plan.md", "# Plan\n\n## Goals\n");
  Save(dir, "Linker.md", kLinker);
  OpenVault vault(dir.root());
  App app(vault.shell());
  // The planned path comes out equal to the old one, so RenameNote returns it before any link is
  // rewritten or any move is recorded.
  auto same = app.RenameNote("Inbox/Plan.md", "Plan", UICaller());
  ASSERT_TRUE(same.ok()) << same.error().Text();
  EXPECT_EQ(*same, "Inbox/Plan.md");
  EXPECT_EQ(Body(dir, "Linker.md"), kLinker);

  auto renamed = app.RenameNote("Inbox/Plan.md", "Roadmap", UICaller());
  ASSERT_TRUE(renamed.ok()) << renamed.error().Text();
  EXPECT_EQ(*renamed, "Inbox/Roadmap.md");
  EXPECT_EQ(Disk(dir, "Inbox/Plan.md"), "<missing>");
  EXPECT_EQ(
      Body(dir, "Linker.md"),
      "# Linker\n\nSee [[Roadmap]], [[Inbox/Roadmap|the plan]] and [[Inbox/Roadmap#Goals]].\n");

  // This note appears after the vault was opened, so the coordinator has to be told of it.
  Save(dir, "Inbox/Taken.md", "# Taken\n");
  vault.c()->OnFileChanged("Inbox/Taken.md");
  // Indexing finishes at its own pace. Waiting until the path has an id keeps the refusal below
  // from depending on timing.
  ASSERT_TRUE(reconcile::Eventually([&] {
    Inside(*vault.c()).engine().Drain();
    return Inside(*vault.c()).index().IDForPath("Inbox/Taken.md").has_value();
  }));
  auto taken = app.RenameNote("Inbox/Roadmap.md", "Taken", UICaller());
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().Text(), "a note named \"Taken\" already exists");
}

// Forces the failure after the links were rewritten, which is the case LinkSnapshot exists for,
// once for a single note and once for a whole folder.
TEST(Move, IntoAnUnwritableFolderFailsAndLeavesEveryLink) {
  TestDir dir;
  Save(dir, "Inbox/Plan.md", "# Plan\n\n## Goals\n");
  Save(dir, "Linker.md", kLinker);
  ASSERT_TRUE(base::MakeDirs(dir / "Locked", 0755).ok());
  OpenVault vault(dir.root());
  App app(vault.shell());
  // Read after the vault opened, so that anything opening it wrote into the file is already part
  // of the comparison.
  const std::string before = Disk(dir, "Linker.md");
  {
    // The inner block ends the lock before the second attempt below. A failed assertion leaves the
    // block too, so the directory is unlocked in that case as well.
    Unwritable locked(dir / "Locked");
    auto moved = app.Move("Inbox/Plan.md", "Locked", UICaller());
    ASSERT_FALSE(moved.ok());
    // A folder takes the other path through RetargetLinks, which walks the notes under it and
    // collects the rewritten paths for putting back.
    auto folder = app.Move("Inbox", "Locked", UICaller());
    ASSERT_FALSE(folder.ok());
  }
  EXPECT_EQ(Disk(dir, "Linker.md"), before);
  // The file and the note's document are checked separately, since the links have to be back in
  // both.
  EXPECT_EQ(reconcile::BodyAt(*vault.c(), "Linker.md"), kLinker);
  EXPECT_EQ(Inside(*vault.c()).index().IDForPath("Inbox/Plan.md"),
            vault.c()->notes().NoteIDForPath("Inbox/Plan.md"));
  // The comparison above would also hold if both lookups found nothing, so this makes sure the
  // note still has an id.
  EXPECT_TRUE(vault.c()->notes().NoteIDForPath("Inbox/Plan.md").has_value());
  // Move tells the shell only after the recorded move succeeded, so two failures leave no entries.
  EXPECT_TRUE(vault.shell().OwnWrites().empty());

  // Once the folder takes files, the same move goes through with the links.
  auto moved = app.Move("Inbox/Plan.md", "Locked", UICaller());
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(*moved, "Locked/Plan.md");
  EXPECT_EQ(Body(dir, "Linker.md"),
            "# Linker\n\nSee [[Plan]], [[Locked/Plan|the plan]] and [[Locked/Plan#Goals]].\n");
}

// Checks what follows a folder besides its files: links to notes at two depths, the registry id of
// a subfolder and the templates setting.
TEST(Move, AFolderTakesItsLinksRegistryAndTemplatesFolder) {
  TestDir dir;
  for (const char* rel : {"Templates/a.md", "Templates/b.md", "Templates/Sub/c.md"}) {
    Save(dir, rel, "# x\n");
  }
  Save(dir, "Linker.md", "[[Templates/a]] [[Templates/b]] [[Templates/Sub/c]]\n");
  ASSERT_TRUE(base::MakeDirs(dir / "Archive", 0755).ok());
  OpenVault vault(dir.root());
  ASSERT_TRUE(vault.v()
                  .settings()
                  .UpdateSettings([](vault::Settings& s) { s.templates_folder = "Templates"; })
                  .ok());
  // Taken before the move, to show later that the subfolder keeps its id under the new path and is
  // not registered afresh.
  const std::string id = vault.c()->folders().FolderIDAt("Templates/Sub");
  App app(vault.shell());

  auto into_itself = app.Move("Templates", "Templates/Sub", UICaller());
  ASSERT_FALSE(into_itself.ok());
  EXPECT_EQ(into_itself.error().Text(), "cannot move a folder into itself");
  // The target is the folder the note is already in, so the call succeeds with the unchanged path
  // and reports no write.
  auto in_place = app.Move("Templates/a.md", "Templates", UICaller());
  ASSERT_TRUE(in_place.ok());
  EXPECT_EQ(*in_place, "Templates/a.md");
  EXPECT_TRUE(vault.shell().OwnWrites().empty());

  auto moved = app.Move("Templates", "Archive", UICaller());
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(*moved, "Archive/Templates");
  // Searched for inside the text, as the file may have front matter before its body.
  EXPECT_NE(
      Disk(dir, "Linker.md")
          .find("[[Archive/Templates/a]] [[Archive/Templates/b]] [[Archive/Templates/Sub/c]]"),
      std::string::npos)
      << Disk(dir, "Linker.md");
  EXPECT_EQ(vault.c()->folders().FolderIDAt("Archive/Templates/Sub"), id);
  EXPECT_EQ(vault.v().templates().TemplatesFolder(), "Archive/Templates");
  EXPECT_TRUE(vault.c()->notes().NoteIDForPath("Archive/Templates/Sub/c.md").has_value());
  // One entry for the old folder path and one for the new, however many notes the folder holds.
  const auto writes = vault.shell().OwnWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], std::make_pair(std::string("Templates"), true));
}

// Move checks the moved path and the target folder separately, so a writer's grant on the source
// alone must not be enough.
TEST(Move, WriterNeededAtBothEnds) {
  TestDir dir;
  Save(dir, "A/n.md", "# n\n");
  ASSERT_TRUE(base::MakeDirs(dir / "B", 0755).ok());
  OpenVault vault(dir.root());
  App app(vault.shell());
  Caller agent;
  agent.kind = "mcp";
  agent.grant.folders[kWholeVault] = "reader";
  // Grants are keyed by the 16 raw bytes of a folder's id, while FolderIDAt gives it as hex, so it
  // is decoded and its length checked before the copy.
  std::array<uint8_t, 16> a{};
  auto bytes = base::FromHex(vault.c()->folders().FolderIDAt("A"));
  ASSERT_TRUE(bytes && bytes->size() == 16);
  std::copy(bytes->begin(), bytes->end(), a.begin());
  agent.grant.folders[a] = "writer";
  // The agent is a writer in A but has only the vault-wide reader role in B, so the check on the
  // target refuses the move.
  auto refused = app.Move("A/n.md", "B", agent);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNotPermitted);
  EXPECT_EQ(Disk(dir, "A/n.md").ends_with("# n\n"), true);
  // Raising the vault-wide role gives B a writer too, and the same call now passes both checks.
  agent.grant.folders[kWholeVault] = "writer";
  EXPECT_TRUE(app.Move("A/n.md", "B", agent).ok());
}

}  // namespace
}  // namespace tavry::app

namespace tavry::app {
namespace {

// With no coordinator, RenameNote leaves both the links and the file to the vault, and MoveOnDisk
// runs the bare move with no snapshot or registry step.
TEST(MoveWithoutHistory, TheVaultMovesTheFilesAndTellsTheShell) {
  TestDir dir;
  Save(dir, "Inbox/Plan.md", "# Plan\n");
  Save(dir, "Linker.md", "See [[Plan]].\n");
  ASSERT_TRUE(base::MakeDirs(dir / "Done", 0755).ok());
  OpenVault vault(dir.root(), /*history=*/false);
  App app(vault.shell());
  auto renamed = app.RenameNote("Inbox/Plan.md", "Roadmap", UICaller());
  ASSERT_TRUE(renamed.ok()) << renamed.error().Text();
  EXPECT_EQ(*renamed, "Inbox/Roadmap.md");
  EXPECT_EQ(Disk(dir, "Linker.md"), "See [[Roadmap]].\n");
  auto moved = app.Move("Inbox", "Done", UICaller());
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(Disk(dir, "Done/Inbox/Roadmap.md"), "# Plan\n");
  using Write = std::pair<std::string, bool>;
  // Each operation reports its old path with true and then its new path with false, in the order
  // the calls were made. The folder move names the folder, not the note inside it.
  EXPECT_EQ(vault.shell().OwnWrites(), (std::vector<Write>{{"Inbox/Plan.md", true},
                                                           {"Inbox/Roadmap.md", false},
                                                           {"Inbox", true},
                                                           {"Done/Inbox", false}}));
}

}  // namespace
}  // namespace tavry::app
