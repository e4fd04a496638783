/*
 * Drives an open coordinator over a temporary vault to check how the plain files mode is switched,
 * surveyed and told apart from other programs' files. Most tests start from a fixture that opens
 * five notes with the mode on. They then change files on disk, or the store behind the engine's
 * back, and read the outcome from the survey's counts, the recorded setting and the files
 * themselves. Many turn the mode off first, so that a file and its note can drift apart without
 * either being written to match the other.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "base/path.h"
#include "crdt/doc_types.h"
#include "localsettings/localsettings.h"
#include "notedoc/absorb.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

// Parent folders are made first because an ofstream creates none. Binary mode and truncation leave
// exactly the given bytes in the file.
void Save(const TestDir& dir, const std::string& rel, std::string_view text) {
  (void)base::MakeDirs(base::DirPath(dir / rel), 0755);
  std::ofstream(dir / rel, std::ios::binary | std::ios::trunc) << text;
}

// Reads the choice from the settings on disk instead of asking the coordinator, so a test can
// check the persisted value apart from the mode in memory. The optional keeps "recorded as off"
// distinct from no recorded choice.
std::optional<bool> Recorded(const TestDir& dir) {
  StateSeal seal(dir.hidden());
  return localsettings::Read(dir.root(), &seal)->plaintext_files;
}

TEST(PlainFiles, ANewFolderRecordsOffAndWritesNoFile) {
  TestDir dir;
  auto c = Coordinator::Open(dir.root(), {});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_FALSE((*c)->plain_files().PlainFiles());
  EXPECT_EQ(Recorded(dir), std::optional<bool>(false));
}

// A vault with plain files on holding a.md, b.md, Sub/c.md, d.md and e.md.
class PlainFilesVault : public ::testing::Test {
 protected:
  void SetUp() override {
    // The choice has to be on disk before the vault is opened, since a folder opened without one
    // records off.
    ASSERT_TRUE(localsettings::Update(dir_.root(), nullptr, [](auto& s) {
                  s.plaintext_files = true;
                }).ok());
    for (const char* rel : {"a.md", "b.md", "Sub/c.md", "d.md", "e.md"}) Save(dir_, rel, "text\n");
    auto opened = Coordinator::Open(dir_.root(), {});
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    c_ = *std::move(opened);
    ASSERT_EQ(Inside(*c_).index().Len(), 5u);
  }
  // The path must still be in the index, as the lookup is dereferenced unchecked. A test that
  // removes a note takes its ID beforehand.
  vsync::NoteID ID(const std::string& rel) { return *Inside(*c_).index().IDForPath(rel); }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(PlainFilesVault, PlainFilesKeepEveryAttachmentWhole) {
  EXPECT_TRUE(Inside(*c_).docs().assets().AttachmentsAlways());
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(false).ok());
  EXPECT_FALSE(Inside(*c_).docs().assets().AttachmentsAlways());
  // The attachment policy keeps them whole with plain files off as well.
  StateSeal seal(dir_.hidden());
  // This changes only the settings. The open vault picks the policy up when a real switch reloads
  // them, and asking for off again would return early, hence the turn on and back off.
  ASSERT_TRUE(
      localsettings::Update(dir_.root(), &seal, [](auto& s) { s.attachments_always = true; }).ok());
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(true).ok());
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(false).ok());
  EXPECT_TRUE(Inside(*c_).docs().assets().AttachmentsAlways());
}

TEST_F(PlainFilesVault, TheSurveyTellsEachFileApart) {
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(false).ok());
  EXPECT_EQ(Recorded(dir_), std::optional<bool>(false));
  FilePlan clean = c_->plain_files().PlanFiles();
  EXPECT_EQ(clean.in_step, 5);
  EXPECT_TRUE(clean.paths.empty());

  // Only the file changes. The record of the versions it was written from stays, so those heads
  // can still be loaded and b.md counts as mergeable.
  Save(dir_, "b.md", *base::ReadFile(dir_ / "b.md") + "more\n");  // written from a known version
  ASSERT_TRUE(base::RemoveAll(dir_ / "Sub/c.md").ok());
  Inside(*c_).expected().Forget("d.md");  // nothing known of what it was written from
  Save(dir_, "d.md", "other\n");
  Save(dir_, "stray.md", "nobody's\n");
  // The vault walk passes over names that start with a dot, so this file must not raise the
  // unknown count above one.
  Save(dir_, ".hidden.md", "not a note file\n");
  const vsync::NoteID e = ID("e.md");
  auto doc = Inside(*c_).docs().Load(e);
  ASSERT_TRUE(doc.ok());
  // The deletion is put together by hand: marked in the document, dropped from the index, listed
  // in the graveyard. The file e.md stays on disk, which is what makes it orphaned.
  doc->Put(crdt::kRootObjId, "deleted", crdt::NewInt(1700000000000));
  doc->Commit("note.remove", 1700000000000);
  ASSERT_TRUE(Inside(*c_).docs().Commit(*doc, e).ok());
  Inside(*c_).index().Remove(e);
  Inside(*c_).graveyard().Set({e, "e.md", "", 1700000000000});

  FilePlan plan = c_->plain_files().PlanFiles();
  EXPECT_EQ(plan.in_step, 1);
  EXPECT_EQ(plan.mergeable, 1);
  EXPECT_EQ(plan.missing, 1);
  EXPECT_EQ(plan.conflicted, 1);
  EXPECT_EQ(plan.orphaned, 1);
  EXPECT_EQ(plan.unknown, 1);
  EXPECT_EQ(plan.paths, std::vector<std::string>{"d.md"});
  base::JsonWriter w;
  WriteJson(w, plan);
  EXPECT_EQ(w.Finish().value(),
            R"({"inStep":1,"missing":1,"mergeable":1,"conflicted":1,"orphaned":1,"unknown":1,)"
            R"("paths":["d.md"]})");
}

// A change that reached the store without the engine writing it out (as one from another device
// does while plain files are off) makes the file differ, though the file is the last text the
// engine itself produced for the note.
TEST_F(PlainFilesVault, TheSurveyComparesWithTheStoredNoteNotTheLastWrite) {
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(false).ok());
  ASSERT_EQ(c_->plain_files().PlanFiles().in_step, 5);
  const vsync::NoteID a = ID("a.md");
  auto doc = Inside(*c_).docs().Load(a);
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(notedoc::Absorb(*doc, "changed elsewhere\n").value());
  // Committing through the document store bypasses the engine's file writing, so a.md keeps its
  // old text while the note moves on.
  ASSERT_TRUE(Inside(*c_).docs().Commit(*doc, a).ok());

  FilePlan plan = c_->plain_files().PlanFiles();
  EXPECT_EQ(plan.in_step, 4);
  // The file's recorded heads still load, so the difference can be merged and its path is not
  // listed.
  EXPECT_EQ(plan.mergeable, 1);
  EXPECT_TRUE(plan.paths.empty());
}

TEST_F(PlainFilesVault, TurningItBackOnWritesTheMissingFilesAndKeepsEdits) {
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(false).ok());
  ASSERT_TRUE(base::RemoveAll(dir_ / "Sub").ok());
  Save(dir_, "b.md", *base::ReadFile(dir_ / "b.md") + "more\n");
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(true).ok());
  EXPECT_TRUE(c_->plain_files().PlainFiles());
  EXPECT_EQ(Recorded(dir_), std::optional<bool>(true));
  EXPECT_TRUE(base::ReadFile(dir_ / "Sub/c.md").ok());
  // Searched for instead of compared whole, because the file may carry more than the body.
  EXPECT_NE(base::ReadFile(dir_ / "b.md")->find("text\nmore\n"), std::string::npos);
  // The survey compares with the store, so five in step means the edit to b.md was taken into its
  // note and not merely left in the file.
  EXPECT_EQ(c_->plain_files().PlanFiles().in_step, 5);

  // Already on: nothing is restored.
  ASSERT_TRUE(base::RemoveAll(dir_ / "a.md").ok());
  ASSERT_TRUE(c_->plain_files().SetPlainFiles(true).ok());
  EXPECT_FALSE(base::ReadFile(dir_ / "a.md").ok());
}

// Two notes marked unreadable are enough to refuse the switch. The check runs before anything is
// persisted, so both the mode in memory and the recorded choice stay on.
TEST_F(PlainFilesVault, QuarantinedNotesKeepTheModeOn) {
  Inside(*c_).engine().absorbing().SetQuarantined({{"a.md", ID("a.md")}, {"b.md", ID("b.md")}});
  auto off = c_->plain_files().SetPlainFiles(false);
  ASSERT_FALSE(off.ok());
  EXPECT_TRUE(base::Is(off.error(), ErrStoreIncomplete));
  EXPECT_EQ(off.error().Text(),
            "reconcile: the store cannot account for every note: 2 note(s) cannot be read from "
            "the store, so their files are the only copy — check the vault first");
  EXPECT_TRUE(c_->plain_files().PlainFiles());
  EXPECT_EQ(Recorded(dir_), std::optional<bool>(true));
}

TEST_F(PlainFilesVault, OwnWritesAreToldFromOtherFiles) {
  EXPECT_TRUE(c_->plain_files().WroteFile("a.md"));
  Save(dir_, "stray.md", "nobody's\n");
  EXPECT_FALSE(c_->plain_files().WroteFile("stray.md"));
  // Size or time no longer matches the record, so the hash decides, and it differs too.
  Save(dir_, "a.md", "edited elsewhere\n");
  EXPECT_FALSE(c_->plain_files().WroteFile("a.md"));
  ASSERT_TRUE(base::RemoveAll(dir_ / "a.md").ok());
  EXPECT_FALSE(c_->plain_files().WroteFile("a.md"));

  std::vector<std::string> walked;
  Save(dir_, ".hidden.md", "x");
  Save(dir_, "assets/pic.svg", "x");
  Save(dir_, "Sub/assets/pic.svg", "x");
  c_->plain_files().WalkVaultNotes([&](const std::string& rel) { walked.push_back(rel); });
  // The top-level assets folder is left out but Sub/assets is walked, and an .svg there counts as
  // a note file. Capital "S" sorts before the lower-case names.
  EXPECT_EQ(walked, (std::vector<std::string>{"Sub/assets/pic.svg", "Sub/c.md", "b.md", "d.md",
                                              "e.md", "stray.md"}));
}

}  // namespace
}  // namespace tavry::reconcile
