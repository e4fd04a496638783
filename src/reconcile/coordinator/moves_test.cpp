// Removals, moves and link rewriting of a real vault folder, with the files changed by other
// programs (a shell's rm and mv) and the watcher's events handed to the coordinator as the watcher
// reports them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/fs.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// The sizes; a sanitized build takes a fifth, still far past the hold's threshold.
constexpr size_t kDeleted = kUnderAddressSanitizer ? 100 : 500;
constexpr size_t kMoved = kUnderAddressSanitizer ? 200 : 1000;

// The short removal delay keeps the tests quick; the sleep in the folder move test is sized
// against these 100 ms.
OpenOptions Quick() {
  OpenOptions o;
  o.removal_commit = std::chrono::milliseconds(100);
  return o;
}

void Write(const TestDir& dir, const std::string& rel, std::string_view text) {
  (void)base::MakeDirs(base::DirPath(dir / rel), 0755);
  std::ofstream(dir / rel, std::ios::binary | std::ios::trunc) << text;
}

// An unreadable file gives "<missing>", so a test can check for absence by plain comparison and a
// failed search prints something readable.
std::string Disk(const TestDir& dir, const std::string& rel) {
  auto bytes = base::ReadFile(dir / rel);
  return bytes.ok() ? *bytes : "<missing>";
}

// A failed ASSERT returns only from this helper, so the test that called it carries on with the
// failure recorded.
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Keeps one folder across several openings, so a test can close the vault, change files behind its
// back and open it again. Plain files are switched on before the first opening, since the tests
// act on notes through their files. `c_` is declared after `dir_` and so is destroyed while the
// folder still exists.
class VaultMoves : public ::testing::Test {
 protected:
  VaultMoves() {
    (void)localsettings::Update(dir_.root(), nullptr, [](auto& s) { s.plaintext_files = true; });
  }
  void Open() {
    auto c = Coordinator::Open(dir_.root(), Quick());
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    // Records how many files the vault reports as missing; `held_` is atomic so the handler may
    // run on another thread than the test's.
    c_->trash().SetMissingFilesHandler([this](size_t n) { held_ = n; });
  }
  // A document that fails to load counts as not trashed.
  bool Trashed(const vsync::NoteID& id) {
    auto doc = Inside(*c_).docs().Load(id);
    return doc.ok() && notedoc::DeletedAt(*doc) > 0;
  }
  // An error comes back in angle brackets, so a comparison with the expected body fails and shows
  // the reason.
  std::string BodyOf(const vsync::NoteID& id) {
    auto doc = Inside(*c_).docs().Load(id);
    return doc.ok() ? notedoc::Body(*doc).value() : "<" + doc.error().Text() + ">";
  }
  // Deletes every note file of `folder` with rm and reports each removal as the watcher does.
  void RemoveFolderFiles(const std::string& folder, size_t n) {
    // The glob stands outside the quotes so that the shell expands it. It takes every .md file in
    // the folder, while only m0 to m(n-1) are reported, so the folder must hold exactly those.
    Shell("rm -f '" + dir_ / folder + "'/*.md");
    for (size_t i = 0; i < n; ++i) c_->OnFileRemoved(folder + "/m" + std::to_string(i) + ".md");
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  std::atomic<size_t> held_{0};
};

// A mass deletion must leave the notes untouched until it is answered: the index keeps its full
// count and no note is marked deleted. Answering with true then trashes exactly the held notes,
// and the 20 in the other folder remain.
TEST_F(VaultMoves, FiveHundredFilesDeletedAtOnceAreHeldUntilTheUserAnswers) {
  for (size_t i = 0; i < kDeleted; ++i) Write(dir_, "many/m" + std::to_string(i) + ".md", "note\n");
  for (int i = 0; i < 20; ++i) Write(dir_, "kept/k" + std::to_string(i) + ".md", "kept\n");
  Open();
  ASSERT_EQ(Inside(*c_).index().Len(), kDeleted + 20);
  // The ids are taken while the files still exist, so the notes can be followed by id once their
  // paths are gone.
  std::vector<vsync::NoteID> ids;
  for (size_t i = 0; i < kDeleted; ++i)
    ids.push_back(*c_->notes().NoteIDForPath("many/m" + std::to_string(i) + ".md"));

  RemoveFolderFiles("many", kDeleted);
  ASSERT_TRUE(Eventually([&] { return held_ == kDeleted; })) << held_;
  EXPECT_EQ(c_->trash().MissingNoteFiles().size(), kDeleted);
  EXPECT_EQ(Inside(*c_).index().Len(), kDeleted + 20);
  for (const auto& id : ids) ASSERT_FALSE(Trashed(id));
  ResolvedRemovals trashed = c_->trash().ResolveMissingNoteFiles(true);
  ASSERT_TRUE(trashed.failures.ok()) << trashed.failures.error().Text();
  EXPECT_EQ(trashed.count, kDeleted);
  for (const auto& id : ids) ASSERT_TRUE(Trashed(id));
  EXPECT_EQ(Inside(*c_).index().Len(), 20u);
}

TEST_F(VaultMoves, TheSameAfterTheOwnWriteRecordWasDeleted) {
  for (size_t i = 0; i < kDeleted; ++i) Write(dir_, "many/m" + std::to_string(i) + ".md", "note\n");
  for (int i = 0; i < 20; ++i) Write(dir_, "kept/k" + std::to_string(i) + ".md", "kept\n");
  Open();
  ASSERT_TRUE(c_->Close().ok());
  // Removed between two openings, so the second one starts without the record of what this device
  // wrote.
  ASSERT_TRUE(base::Remove(dir_.hidden() + "/state/expected.json").ok());
  Open();
  RemoveFolderFiles("many", kDeleted);
  ASSERT_TRUE(Eventually([&] { return held_ == kDeleted; })) << held_;
  EXPECT_EQ(Inside(*c_).index().Len(), kDeleted + 20);
  // Put back instead: every file is written again from its note.
  ResolvedRemovals back = c_->trash().ResolveMissingNoteFiles(false);
  ASSERT_TRUE(back.failures.ok()) << back.failures.error().Text();
  EXPECT_EQ(back.count, kDeleted);
  EXPECT_NE(Disk(dir_, "many/m" + std::to_string(kDeleted - 1) + ".md").find("note"),
            std::string::npos);
  EXPECT_TRUE(c_->trash().MissingNoteFiles().empty());
}

// Files deleted while the vault was closed, and the record of this device's writes lost with
// them: the vanished files are removals like any other, held when they are many.
TEST_F(VaultMoves, FilesDeletedWhileClosedAfterTheOwnWriteRecordWasLostAreRemovals) {
  for (int i = 0; i < 30; ++i) Write(dir_, "many/m" + std::to_string(i) + ".md", "note\n");
  for (int i = 0; i < 10; ++i) Write(dir_, "kept/k" + std::to_string(i) + ".md", "kept\n");
  Open();
  const vsync::NoteID one = *c_->notes().NoteIDForPath("kept/k0.md");
  ASSERT_TRUE(c_->Close().ok());
  ASSERT_TRUE(base::Remove(dir_.hidden() + "/state/expected.json").ok());
  Shell("rm -f '" + dir_ / "many" + "'/*.md");
  Open();
  EXPECT_EQ(c_->trash().MissingNoteFiles().size(), 30u) << "held for the user, not written back";
  EXPECT_EQ(Disk(dir_, "many/m0.md"), "<missing>");
  // 30 held plus 10 kept: a held note still counts in the index.
  EXPECT_EQ(Inside(*c_).index().Len(), 40u);

  // A single one is trashed at once, as it would have been with the record at hand.
  ASSERT_TRUE(c_->trash().ResolveMissingNoteFiles(true).failures.ok());
  ASSERT_TRUE(c_->Close().ok());
  ASSERT_TRUE(base::Remove(dir_.hidden() + "/state/expected.json").ok());
  // The 30 held removals were answered above, so this is the only file newly missing at the next
  // opening.
  ASSERT_TRUE(base::Remove(dir_ / "kept/k0.md").ok());
  Open();
  EXPECT_TRUE(c_->trash().MissingNoteFiles().empty());
  EXPECT_TRUE(Trashed(one));
  EXPECT_EQ(Disk(dir_, "kept/k0.md"), "<missing>");
}

// Covers both link forms. Note l7 links to [[Proj/m70]] by path and to [[m7]] by bare name; after
// the move the path link must read Archive/Proj/m70, while the bare name is left as it was. The
// ids must follow the files, both at once and after a reopen.
TEST_F(VaultMoves, AFolderOfAThousandNotesMovesWithItsLinks) {
  for (size_t i = 0; i < kMoved; ++i) {
    Write(dir_, "Proj/m" + std::to_string(i) + ".md", "# M " + std::to_string(i) + "\n");
  }
  // With i * 10 as the target, the last link file points at m(kMoved - 10), so every path link has
  // an existing note.
  for (size_t i = 0; i < kMoved / 10; ++i) {
    Write(dir_, "links/l" + std::to_string(i) + ".md",
          "see [[Proj/m" + std::to_string(i * 10) + "]] and [[m" + std::to_string(i) + "]]\n");
  }
  Open();
  std::map<std::string, vsync::NoteID> before;
  for (size_t i = 0; i < kMoved; ++i) {
    const std::string rel = "Proj/m" + std::to_string(i) + ".md";
    before[rel] = *c_->notes().NoteIDForPath(rel);
  }
  // The callback does the actual rename, which needs the Archive folder to exist first. An error
  // returned from it would be reported through `moved`.
  auto moved = c_->edits().MoveKeepingLinks("Proj", "Archive/Proj", [&]() -> base::Result<void> {
    (void)base::MakeDirs(dir_ / "Archive", 0755);
    if (::rename((dir_ / "Proj").c_str(), (dir_ / "Archive/Proj").c_str()) != 0) {
      return base::Error::New("rename failed");
    }
    return base::Ok();
  });
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  // The watcher's events of the move change nothing.
  for (size_t i = 0; i < kMoved; ++i) {
    c_->OnFileRemoved("Proj/m" + std::to_string(i) + ".md");
    c_->OnFileChanged("Archive/Proj/m" + std::to_string(i) + ".md");
  }
  // Nothing is expected to happen, so there is no condition to wait for; 300 ms is three times the
  // removal delay, time enough for a wrongly held removal to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(held_, 0u);
  for (const auto& [rel, id] : before)
    ASSERT_EQ(c_->notes().NoteIDForPath("Archive/" + rel), id) << rel;
  EXPECT_NE(Disk(dir_, "links/l7.md").find("see [[Archive/Proj/m70]] and [[m7]]"),
            std::string::npos)
      << Disk(dir_, "links/l7.md");
  ASSERT_TRUE(c_->Close().ok());
  Open();
  for (const auto& [rel, id] : before) {
    ASSERT_EQ(c_->notes().NoteIDForPath("Archive/" + rel), id) << rel;
    ASSERT_FALSE(Trashed(id));
  }
}

// The shell's mv destroys b's file and puts a's text at b's path. Note a must keep its id and now
// own b.md, while note b goes to the graveyard with its text intact, from where it can be
// restored.
TEST_F(VaultMoves, MvOverALiveNoteFromAShellKeepsBothNotes) {
  Write(dir_, "a.md", "note A\n");
  Write(dir_, "b.md", "note B\n");
  for (int i = 0; i < 6; ++i) Write(dir_, "o" + std::to_string(i) + ".md", "other\n");
  Open();
  const vsync::NoteID a = *c_->notes().NoteIDForPath("a.md"),
                      b = *c_->notes().NoteIDForPath("b.md");
  Shell("mv '" + dir_ / "a.md" + "' '" + dir_ / "b.md" + "'");
  // Both halves of the move are reported, the vanished source first and then the overwritten
  // target.
  c_->OnFileRemoved("a.md");
  c_->OnFileChanged("b.md");
  // The deletion is stored a moment before the graveyard takes the note in.
  ASSERT_TRUE(Eventually([&] { return Trashed(b) && Inside(*c_).graveyard().Get(b); }));
  EXPECT_EQ(c_->notes().NoteIDForPath("b.md"), a);
  EXPECT_EQ(BodyOf(a), "note A\n");
  EXPECT_FALSE(Trashed(a));
  EXPECT_EQ(Inside(*c_).graveyard().Get(b)->path, "b.md");
  auto back = Inside(*c_).engine().removals().Restore(b);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // Note a now holds b.md, so the restored note gets a numbered name beside it instead of
  // overwriting it.
  EXPECT_EQ(*back, "b 2.md");
  EXPECT_NE(Disk(dir_, "b 2.md").find("note B"), std::string::npos);
  ASSERT_TRUE(c_->Close().ok());
  // A reopen must find the same two ids at the same two paths, so the outcome does not rest on
  // memory alone.
  Open();
  EXPECT_EQ(c_->notes().NoteIDForPath("b.md"), a);
  EXPECT_EQ(c_->notes().NoteIDForPath("b 2.md"), b);
}

}  // namespace
}  // namespace tavry::reconcile
