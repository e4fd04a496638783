// Folder directories renamed, moved and deleted from a shell while the vault is open and while it
// is closed; forks of the folder registry merged; a note file copied in a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "notedoc/folders.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

namespace fs = std::filesystem;

struct Ids {
  vsync::NoteID n1{}, n2{}, linker{};
  std::string folder;
};

// a/n1.md, a/sub/n2.md and x.md linking to a/n1 by its path, taken in and closed.
Ids MakeVault(const TestDir& dir) {
  PlainFilesOn(dir);
  Save(dir, "a/n1.md", "# One\nfirst\n");
  Save(dir, "a/sub/n2.md", "# Two\nsecond\n");
  Save(dir, "x.md", "see [[a/n1]]\n");
  Save(dir, "y.md", "unrelated\n");
  Save(dir, "z.md", "unrelated too\n");
  auto c = Coordinator::Open(dir.root(), Fast());
  EXPECT_TRUE(c.ok());
  Ids ids{*Inside(**c).index().IDForPath("a/n1.md"), *Inside(**c).index().IDForPath("a/sub/n2.md"),
          *Inside(**c).index().IDForPath("x.md"), (*c)->folders().FolderIDAt("a")};
  EXPECT_FALSE(ids.folder.empty());
  EXPECT_TRUE((*c)->Close().ok());
  return ids;
}

std::string Kinds(Coordinator& c, const std::string& path) {
  std::string out;
  const std::vector<FolderEvent> events = c.folders().FolderHistoryOf(path).value();
  for (const FolderEvent& e : events) out += e.kind + " ";
  return out;
}

void ExpectMoved(const TestDir& dir, Coordinator& c, const Ids& ids) {
  EXPECT_EQ(Inside(c).index().IDForPath("b/n1.md"), ids.n1);
  EXPECT_EQ(Inside(c).index().IDForPath("b/sub/n2.md"), ids.n2);
  EXPECT_EQ(c.folders().FolderIDAt("b"), ids.folder) << "the folder keeps its id";
  EXPECT_TRUE(c.folders().FolderIDAt("a").empty());
  EXPECT_NE(Kinds(c, "b").find("folder.rename"), std::string::npos) << Kinds(c, "b");
  EXPECT_EQ(BodyAt(c, "b/n1.md"), "# One\nfirst\n");
  EXPECT_GE(c.history().History("b/n1.md").value().size(), 1u);
  EXPECT_NE(Disk(dir, "x.md").find("[[b/n1"), std::string::npos) << Disk(dir, "x.md");
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(FoldersOnDisk, ARenameWhileClosedIsRecordedAsAMove) {
  TestDir dir;
  const Ids ids = MakeVault(dir);
  fs::rename(dir / "a", dir / "b");
  LogCapture log;
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  ExpectMoved(dir, **c, ids);
  EXPECT_NE(log.Text().find("a was moved to b outside the app; recorded as a move"),
            std::string::npos);
}

TEST(FoldersOnDisk, ARenameWhileOpenIsRecordedAsAMove) {
  TestDir dir;
  const Ids ids = MakeVault(dir);
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  fs::rename(dir / "a", dir / "b");
  // What the watcher reports for a directory moved within the vault.
  (*c)->OnFileRemoved("a");
  (*c)->OnFileChanged("b");
  ASSERT_TRUE(Eventually([&] { return Disk(dir, "x.md").find("[[b/n1") != std::string::npos; }));
  Inside(**c).engine().Drain();
  ExpectMoved(dir, **c, ids);
}

TEST(FoldersOnDisk, AFolderDeletedIsTrashedWithItsNotes) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "while open" : "while closed");
    TestDir dir;
    const Ids ids = MakeVault(dir);
    auto c = open ? Coordinator::Open(dir.root(), Fast()) : base::Error::New("closed");
    fs::remove_all(dir / "a");
    if (open) {
      ASSERT_TRUE(c.ok());
      for (const char* rel : {"a/sub/n2.md", "a/sub", "a/n1.md", "a"}) (*c)->OnFileRemoved(rel);
    } else {
      c = Coordinator::Open(dir.root(), Fast());
      ASSERT_TRUE(c.ok());
    }
    ASSERT_TRUE(Eventually([&] { return Inside(**c).graveyard().Get(ids.n2).has_value(); }));
    ASSERT_TRUE(Eventually([&] { return (*c)->folders().LiveFolders().empty(); }));
    EXPECT_FALSE(Inside(**c).index().IDForPath("a/n1.md"));
    EXPECT_TRUE(Inside(**c).graveyard().Get(ids.n1));
    EXPECT_EQ(Inside(**c).index().IDForPath("x.md"), ids.linker);
    EXPECT_NE(Kinds(**c, "").find("folder.delete"), std::string::npos);
    ASSERT_TRUE((*c)->Close().ok());
    // Reopened: the folder stays deleted and its directory is not made again.
    auto again = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(fs::exists(dir / "a"));
  }
}

// The notes' own removals may be committed before the directories' burst is settled: the folder
// held notes when its directory went, so it is still trashed, not taken for an empty one.
TEST(FoldersOnDisk, AFolderIsTrashedWhenItsNotesRemovalsLandFirst) {
  TestDir dir;
  const Ids ids = MakeVault(dir);
  OpenOptions o = Fast();
  o.removal_commit = std::chrono::milliseconds(10);
  o.dir_quiet = std::chrono::milliseconds(1500);
  auto c = Coordinator::Open(dir.root(), o);
  ASSERT_TRUE(c.ok());
  fs::remove_all(dir / "a");
  for (const char* rel : {"a/sub/n2.md", "a/sub", "a/n1.md", "a"}) (*c)->OnFileRemoved(rel);
  ASSERT_TRUE(Eventually([&] {
    return Inside(**c).graveyard().Get(ids.n1).has_value() &&
           Inside(**c).graveyard().Get(ids.n2).has_value();
  }));
  ASSERT_TRUE(Eventually([&] { return (*c)->folders().LiveFolders().empty(); }));
  ASSERT_TRUE((*c)->Close().ok());
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(FoldersOnDisk, AnEmptyFolderWhoseDirectoryWentComesBack) {
  TestDir dir;
  PlainFilesOn(dir);
  fs::create_directories(dir / "empty");
  {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE((*c)->folders().FolderIDAt("empty").empty());
  }
  fs::remove(dir / "empty");
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE((*c)->folders().FolderIDAt("empty").empty());
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
}

// Two devices move two folders to one path; their registries merge. Both notes keep their bodies
// and get distinct paths: neither file is ever taken for the other note's.
TEST(FoldersOnDisk, TwoFoldersMergedAtOnePathKeepBothNotes) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a/n.md", "alpha\n");
  Save(dir, "b/n.md", "beta\n");
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  const vsync::NoteID alpha = *Inside(**c).index().IDForPath("a/n.md");
  const vsync::NoteID beta = *Inside(**c).index().IDForPath("b/n.md");
  const std::string a = (*c)->folders().FolderIDAt("a"), b = (*c)->folders().FolderIDAt("b");
  auto base = Inside(**c).docs().Load(vsync::kFolderRegistryID);
  ASSERT_TRUE(base.ok());
  crdt::Doc one = base->Fork(), two = base->Fork();
  ASSERT_TRUE(notedoc::SetFolderPaths(one, {{a, "c"}}).ok());
  ASSERT_TRUE(notedoc::SetFolderPaths(two, {{b, "c"}}).ok());
  ASSERT_TRUE(one.Merge(two).ok());
  ASSERT_TRUE(Inside(**c).docs().Commit(one, vsync::kFolderRegistryID).ok());
  (*c)->folders().LoadFolders();
  auto pa = Inside(**c).index().PathForID(alpha), pb = Inside(**c).index().PathForID(beta);
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(*pa, *pb);
  EXPECT_EQ(BodyAt(**c, *pa), "alpha\n");
  EXPECT_EQ(BodyAt(**c, *pb), "beta\n");
  EXPECT_NE(Disk(dir, *pa).find("alpha"), std::string::npos);
  EXPECT_NE(Disk(dir, *pb).find("beta"), std::string::npos);
  ASSERT_TRUE((*c)->Close().ok());
  auto again = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Inside(**again).index().PathForID(alpha), pa);
  EXPECT_EQ(Inside(**again).index().PathForID(beta), pb);
}

TEST(FoldersOnDisk, ACopiedNoteFileBecomesANewNote) {
  TestDir dir;
  const Ids ids = MakeVault(dir);
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  const size_t versions = (*c)->history().History("a/n1.md").value().size();
  fs::copy_file(dir / "a/n1.md", dir / "a/copy.md");
  Save(dir, "a/copy.md", Disk(dir, "a/copy.md") + "edited in the copy\n");
  (*c)->OnFileChanged("a/copy.md");
  ASSERT_TRUE(Eventually([&] { return Inside(**c).index().IDForPath("a/copy.md").has_value(); }));
  Inside(**c).engine().Drain();
  const vsync::NoteID copy = *Inside(**c).index().IDForPath("a/copy.md");
  EXPECT_NE(copy, ids.n1);
  EXPECT_EQ(Inside(**c).index().IDForPath("a/n1.md"), ids.n1);
  EXPECT_EQ(BodyAt(**c, "a/n1.md"), "# One\nfirst\n");
  EXPECT_EQ((*c)->history().History("a/n1.md").value().size(), versions);
  EXPECT_NE(Disk(dir, "a/copy.md").find(vsync::NoteHex(copy)), std::string::npos);
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

TEST(Identities, NotesAndFoldersAsTextAndTheGraph) {
  TestDir dir;
  const Ids ids = MakeVault(dir);
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  const std::string hex = vsync::NoteHex(ids.n1);
  std::string upper = hex;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ((*c)->notes().IDForPath("a/n1.md"), hex);
  EXPECT_EQ((*c)->notes().IDForPath("a"), ids.folder);
  EXPECT_FALSE((*c)->notes().IDForPath("nowhere"));
  EXPECT_EQ((*c)->notes().PathForID(upper), "a/n1.md");
  EXPECT_EQ((*c)->notes().PathForID(ids.folder), "a");
  EXPECT_FALSE((*c)->notes().PathForID("not hex at all, not even close!!"));
  EXPECT_EQ((*c)->notes().NoteLinkState(ids.n1), std::make_pair(std::string("a/n1.md"), false));
  EXPECT_EQ((*c)->notes().NoteLinkState(vsync::NoteID{9}), std::make_pair(std::string(), false));

  auto g = (*c)->notes().GraphSnapshot("Daily");
  EXPECT_EQ(g->Out(ids.linker), std::vector<vsync::NoteID>{ids.n1});
  EXPECT_EQ((*c)->notes().GraphSnapshot("Daily"), g);
  Save(dir, "x.md", "see [[a/sub/n2]]\n");
  ASSERT_TRUE(Inside(**c).engine().absorbing().AbsorbPath("x.md").ok());
  auto changed = (*c)->notes().GraphSnapshot("Daily");
  EXPECT_NE(changed, g);
  EXPECT_EQ(changed->Out(ids.linker), std::vector<vsync::NoteID>{ids.n2});

  fs::remove(dir / "a/n1.md");
  (*c)->OnFileRemoved("a/n1.md");
  ASSERT_TRUE(Eventually([&] { return Inside(**c).graveyard().Get(ids.n1).has_value(); }));
  EXPECT_EQ((*c)->notes().NoteLinkState(ids.n1), std::make_pair(std::string(), true));
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

// A registry change arriving from another device, applied to this vault's registry document.
void EditRegistry(Coordinator& c, const std::function<base::Result<void>(crdt::Doc&)>& edit) {
  auto doc = Inside(c).docs().Load(vsync::kFolderRegistryID);
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(edit(*doc).ok());
  ASSERT_TRUE(Inside(c).docs().Commit(*doc, vsync::kFolderRegistryID).ok());
  c.folders().LoadFolders();
}

TEST(FolderPass, DirectoriesFollowTheRegistry) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a/n.md", "alpha\n");
  Save(dir, "a/other.txt", "kept with the folder\n");
  Save(dir, "d/e/f/x.md", "deep\n");
  fs::create_directories(dir / "p");
  fs::create_directories(dir / "q");
  fs::create_directories(dir / ".hidden/h");
  fs::create_directories(dir / "assets/img");
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  for (const char* hidden : {".hidden", ".hidden/h", "assets", "assets/img"}) {
    EXPECT_TRUE((*c)->folders().FolderIDAt(hidden).empty()) << hidden;
  }
  EXPECT_TRUE(Kinds(**c, "p").empty()) << "a directory found is registered without history";
  const std::string a = (*c)->folders().FolderIDAt("a"), p = (*c)->folders().FolderIDAt("p"),
                    q = (*c)->folders().FolderIDAt("q");
  const vsync::NoteID alpha = *Inside(**c).index().IDForPath("a/n.md");

  // Moved by another device: the files go along, the former directory goes when left empty.
  EditRegistry(**c, [&](crdt::Doc& doc) { return notedoc::SetFolderPaths(doc, {{a, "b"}}); });
  EXPECT_EQ(Inside(**c).index().PathForID(alpha), "b/n.md");
  EXPECT_EQ(Disk(dir, "b/other.txt"), "kept with the folder\n");
  EXPECT_FALSE(fs::exists(dir / "a"));

  // Two folders swapping places carry nothing.
  Save(dir, "p/in-p.txt", "p\n");
  EditRegistry(**c, [&](crdt::Doc& doc) {
    return notedoc::SetFolderPaths(doc, {{p, "q"}, {q, "p"}});
  });
  EXPECT_EQ(Disk(dir, "p/in-p.txt"), "p\n");

  // Deleted folders' empty directories go, deepest first; one still holding a file stays.
  Save(dir, "d/e/keep.txt", "stays\n");
  fs::remove(dir / "d/e/f/x.md");
  (*c)->OnFileRemoved("d/e/f/x.md");
  Inside(**c).engine().Drain();
  ASSERT_TRUE((*c)->folders().FolderTrashed("d").ok());
  (*c)->folders().LoadFolders();
  EXPECT_FALSE(fs::exists(dir / "d/e/f"));
  EXPECT_TRUE(fs::exists(dir / "d/e/keep.txt"));

  // A folder entry at a note's path is retired.
  LogCapture log;
  EditRegistry(**c, [](crdt::Doc& doc) {
    return notedoc::PutFolder(doc, std::string(32, 'e'), "b/n.md", 1);
  });
  EXPECT_NE(log.Text().find("retired 1 folder entry registered at a note's path"),
            std::string::npos);
  EXPECT_EQ(Inside(**c).index().PathForID(alpha), "b/n.md");
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

// The folder's new place cannot be made (a file stands where its parent would be): the note
// stays in the index where its file still is, never at a path that holds nothing.
TEST(FolderPass, ANoteWhoseFileCannotMoveStaysWhereItsFileIs) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a/n.md", "alpha\n");
  Save(dir, "blocker", "a file, not a folder\n");
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  const vsync::NoteID alpha = *Inside(**c).index().IDForPath("a/n.md");
  const std::string a = (*c)->folders().FolderIDAt("a");
  EditRegistry(**c, [&](crdt::Doc& doc) {
    return notedoc::SetFolderPaths(doc, {{a, "blocker/a"}});
  });
  EXPECT_EQ(Inside(**c).index().PathForID(alpha), "a/n.md");
  EXPECT_NE(Disk(dir, "a/n.md").find("alpha"), std::string::npos);
  EXPECT_EQ(BodyAt(**c, "a/n.md"), "alpha\n");
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

TEST(FoldersOnDisk, AFolderMovedByTheProgramStaysMovedAfterAReopen) {
  TestDir dir;
  const Ids ids = MakeVault(dir);
  {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->edits()
                    .MoveSubtree("a", "b",
                                 [&]() -> base::Result<void> {
                                   fs::rename(dir / "a", dir / "b");
                                   return base::Ok();
                                 })
                    .ok());
    EXPECT_NE(Kinds(**c, "b").find("folder.rename"), std::string::npos);
  }
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->folders().FolderIDAt("b"), ids.folder);
  EXPECT_EQ(Inside(**c).index().IDForPath("b/sub/n2.md"), ids.n2);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

// A whole-vault round settles directories at once and moves the notes when it ends; the
// events of the files carried meanwhile cost the note nothing. The removals' commit is held off
// for the test's length: it races the round's end, which is not what this test is about.
TEST(FolderPass, AWholeVaultRoundPutsOffPlacingNotesUntilItEnds) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a/n.md", "alpha\n");
  OpenOptions options = Fast();
  options.removal_commit = std::chrono::hours(1);
  auto opened = Coordinator::Open(dir.root(), options);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  std::unique_ptr<Coordinator> c = *std::move(opened);
  ASSERT_TRUE(c->WaitSettled());
  const vsync::NoteID alpha = *Inside(*c).index().IDForPath("a/n.md");
  const std::string a = c->folders().FolderIDAt("a");
  c->sync().BeginWholeRound();
  EditRegistry(*c, [&](crdt::Doc& doc) { return notedoc::SetFolderPaths(doc, {{a, "b"}}); });
  EXPECT_TRUE(fs::is_directory(dir / "b"));
  EXPECT_EQ(Inside(*c).index().PathForID(alpha), "a/n.md");
  c->OnFileRemoved("a/n.md");
  c->OnFileChanged("b/n.md");
  Inside(*c).engine().Drain();
  c->sync().EndWholeRound();
  Inside(*c).engine().Drain();
  EXPECT_EQ(Inside(*c).index().PathForID(alpha), "b/n.md");
  EXPECT_EQ(BodyAt(*c, "b/n.md"), "alpha\n");
  EXPECT_NE(Disk(dir, "b/n.md").find("alpha"), std::string::npos);
}

// A note's file found at the vault root under its bare name while its folder's path holds
// nothing goes back into the folder before the startup walk, only when it carries the note's body
// and no other note is indexed at the root name.
TEST(Stranded, ARootFileGoesIntoItsNotesFolderOnlyWithTheNotesBody) {
  struct Case {
    const char* name;
    const char* root_text;  // written at the root after the note's own file is taken away
    bool other_note_at_root;
    bool moved;
  };
  const Case cases[] = {
      {"same body", nullptr, false, true},
      {"other body", "changed\n", false, false},
      {"another note there", nullptr, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestDir dir;
    PlainFilesOn(dir);
    Save(dir, "a/n.md", "alpha\n");
    if (k.other_note_at_root) Save(dir, "n.md", "alpha\n");
    vsync::NoteID alpha{};
    {
      auto c = OpenSettled(dir);
      alpha = *Inside(*c).index().IDForPath("a/n.md");
    }
    const std::string own = Disk(dir, "a/n.md");
    if (k.other_note_at_root) {
      fs::remove(dir / "a/n.md");
    } else if (k.root_text != nullptr) {
      fs::remove(dir / "a/n.md");
      Save(dir, "n.md", k.root_text);
    } else {
      fs::rename(dir / "a/n.md", dir / "n.md");
    }
    auto c = OpenSettled(dir);
    if (k.moved) {
      EXPECT_EQ(Disk(dir, "a/n.md"), own);
      EXPECT_FALSE(fs::exists(dir / "n.md"));
      EXPECT_EQ(Inside(*c).index().PathForID(alpha), "a/n.md");
      EXPECT_EQ(BodyAt(*c, "a/n.md"), "alpha\n");
    } else {
      // Left where it is, and taken in as a note of its own.
      EXPECT_EQ(BodyAt(*c, "n.md"), k.root_text != nullptr ? k.root_text : "alpha\n");
      EXPECT_NE(Inside(*c).index().IDForPath("n.md"), alpha);
    }
  }
}

}  // namespace
}  // namespace tavry::reconcile
