#include "reconcile/coordinator/coordinator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/expected/expected.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

OpenOptions Fast() {
  OpenOptions o;
  o.delays.dirty_idle = std::chrono::milliseconds(50);
  o.delays.dirty_max = std::chrono::milliseconds(200);
  o.delays.partial_hold = std::chrono::milliseconds(50);
  return o;
}

void PlainFilesOn(const TestDir& dir) {
  ASSERT_TRUE(
      localsettings::Update(dir.root(), nullptr, [](auto& s) { s.plaintext_files = true; }).ok());
}

void Save(const TestDir& dir, const std::string& rel, std::string_view text) {
  (void)base::MakeDirs(base::DirPath(dir / rel), 0755);
  std::ofstream out(dir / rel, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Disk(const TestDir& dir, const std::string& rel) {
  auto bytes = base::ReadFile(dir / rel);
  return bytes.ok() ? *bytes : "<missing>";
}

std::string BodyAt(Coordinator& c, const std::string& rel) {
  auto id = Inside(c).index().IDForPath(rel);
  if (!id) return "<not indexed>";
  auto doc = Inside(c).docs().Load(*id);
  if (!doc.ok()) return "<" + doc.error().Text() + ">";
  auto body = notedoc::Body(*doc);
  return body.ok() ? *body : "<no body>";
}

// The stored note documents, the vault's own documents (folders, history, settings) left out.
size_t NoteDocs(Coordinator& c) {
  size_t n = 0;
  const std::vector<vsync::NoteID> notes = Inside(c).docs().Notes().value();
  for (const vsync::NoteID& note : notes) {
    if (!vsync::IsReserved(note) && !vsync::IsMeta(note)) ++n;
  }
  return n;
}

// Every file under the hidden directory with its size, to see that nothing was touched.
std::map<std::string, int64_t> HiddenFiles(const TestDir& dir) {
  std::map<std::string, int64_t> out;
  (void)base::WalkTree(
      dir.hidden(),
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISREG(st.st_mode)) out[rel] = st.st_size;
        return true;
      },
      base::WalkErrors::kSkip);
  return out;
}

TEST(Coordinator, ANewFolderBecomesAVaultAndOpensAgain) {
  TestDir dir;
  auto first = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_TRUE((*first)->Founded());
  EXPECT_EQ(ReadVaultVersion(dir.hidden())->version, 3);
  EXPECT_NE((*first)->OpenStages().find("lock "), std::string::npos);
  ASSERT_TRUE((*first)->Close().ok());
  auto again = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_FALSE((*again)->Founded());
}

TEST(Coordinator, ASecondProcessIsRefused) {
  TestDir dir;
  ASSERT_TRUE(Coordinator::Open(dir.root(), Fast()).ok());  // mints, then closes
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(done[1]);  // so the read below ends should the test die first
    auto held = Coordinator::Open(dir.root(), Fast());
    char c = held.ok() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const auto before = HiddenFiles(dir);
  auto second = Coordinator::Open(dir.root(), Fast());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), ErrVaultBusy);
  EXPECT_EQ(HiddenFiles(dir), before);
  (void)!write(done[1], "x", 1);
  waitpid(pid, nullptr, 0);
}

TEST(Coordinator, KeyFilesDeletedBesideAStoreRefuseTheOpenAndTouchNothing) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "n.md", "history worth keeping\n");
  {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(Inside(**c).index().Len(), 1u);
  }
  ASSERT_TRUE(base::Remove(dir / ".tavry/keyring.json").ok());
  ASSERT_TRUE(base::Remove(dir / ".tavry/device.json").ok());
  const auto before = HiddenFiles(dir);
  const std::string note = Disk(dir, "n.md");
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().Text().find("would orphan all existing history"), std::string::npos)
      << c.error().Text();
  EXPECT_EQ(HiddenFiles(dir), before);
  EXPECT_EQ(Disk(dir, "n.md"), note);
}

TEST(Coordinator, AHiddenFolderLinkedOutRefusesTheOpenAndTouchesNothing) {
  TestDir dir, outside;
  ASSERT_TRUE(base::RemoveAll(dir.hidden()).ok());
  std::filesystem::create_directory_symlink(outside.hidden(), dir.hidden());
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().Text().find("is a link to another place"), std::string::npos)
      << c.error().Text();
  EXPECT_TRUE(HiddenFiles(outside).empty());
}

TEST(Coordinator, EditsFromAnotherProcessAreCommittedAndSurviveAReopen) {
  TestDir dir;
  PlainFilesOn(dir);
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  pid_t pid = fork();
  if (pid == 0) {  // another program saves two notes
    Save(dir, "Projects/Plan.md", "# Plan\nstep one\n");
    Save(dir, "Inbox.md", "buy milk\n");
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  (*c)->OnFileChanged("Projects/Plan.md");
  (*c)->OnFileChanged("Inbox.md");
  for (int i = 0; i < 6000 && Inside(**c).index().Len() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Inside(**c).index().Len(), 2u);
  EXPECT_EQ(BodyAt(**c, "Inbox.md"), "buy milk\n");

  const std::string stamped = Disk(dir, "Inbox.md");
  Save(dir, "Inbox.md", stamped + "buy eggs\n");
  (*c)->OnFileChanged("Inbox.md");
  for (int i = 0; i < 6000 && BodyAt(**c, "Inbox.md") == "buy milk\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(BodyAt(**c, "Inbox.md"), "buy milk\nbuy eggs\n");
  ASSERT_TRUE((*c)->Close().ok());

  // Edited while closed, then reopened: the same notes, the edit taken in, no duplicates.
  Save(dir, "Projects/Plan.md", Disk(dir, "Projects/Plan.md") + "step two\n");
  auto again = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Inside(**again).index().Len(), 2u);
  EXPECT_EQ(NoteDocs(**again), 2u);
  EXPECT_EQ(BodyAt(**again, "Projects/Plan.md"), "# Plan\nstep one\nstep two\n");
  EXPECT_EQ(BodyAt(**again, "Inbox.md"), "buy milk\nbuy eggs\n");
}

// A copy of notes and drawings made by other programs: opening, settling and closing the vault
// changes no file but for the id written into it. Every settle loads every document, which takes
// minutes under AddressSanitizer for the full set, so a sanitized build checks a sixth of it.
TEST(Coordinator, FilesFromOtherProgramsKeepTheirBytesButForTheirIds) {
  constexpr size_t kFiles = kUnderAddressSanitizer ? 20 : 120;
  std::vector<std::string> sources;
  for (const char* root : {"/usr/share/doc", "/usr/share/icons"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && sources.size() < kFiles;
         it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (it->is_regular_file() && !it->is_symlink() && (ext == ".md" || ext == ".svg")) {
        sources.push_back(it->path().string());
      }
    }
  }
  if (sources.size() < 10) GTEST_SKIP() << "no Markdown or SVG files from other programs here";
  TestDir dir;
  PlainFilesOn(dir);
  std::map<std::string, std::string> originals;
  for (size_t i = 0; i < sources.size(); ++i) {
    auto bytes = base::ReadFile(sources[i]);
    if (!bytes.ok()) continue;
    const std::string rel = "imported/" + std::to_string(i % 7) + "/" + std::to_string(i) + "-" +
                            base::BasePath(sources[i]);
    Save(dir, rel, *bytes);
    originals[rel] = *bytes;
  }
  for (int round = 0; round < 2; ++round) {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->Close().ok());
  }
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  size_t notes = 0;
  for (const auto& [rel, original] : originals) {
    SCOPED_TRACE(rel);
    auto id = Inside(**c).index().IDForPath(rel);
    if (!id) {  // quarantined (not UTF-8): untouched
      EXPECT_EQ(Disk(dir, rel), original);
      continue;
    }
    ++notes;
    EXPECT_EQ(Disk(dir, rel), StampID(rel, original, *id));
  }
  EXPECT_EQ(NoteDocs(**c), notes);
}

// A child process that keeps editing notes (taken in from their files) or writing notes out,
// killed at a random moment, again and again; what it leaves must open whole: no torn file, no
// line of a note lost, each note's document and file in step.
void EditUntilKilled(const std::string& root, bool write_out) {
  OpenOptions options = Fast();
  options.expected_flush = std::chrono::milliseconds(5);
  auto c = Coordinator::Open(root, options);
  if (!c.ok()) _exit(3);
  std::mt19937 rng(getpid());
  for (int n = 0;; ++n) {
    const std::string rel = "n" + std::to_string(rng() % 4) + ".md";
    auto id = Inside(**c).index().IDForPath(rel);
    if (write_out && id) {
      crdt::Doc doc = Inside(**c).docs().Load(*id).value();
      auto before = doc.Heads();
      std::string body = notedoc::Body(doc).value();
      (void)notedoc::Absorb(
          doc, body + "line " + std::to_string(getpid()) + "." + std::to_string(n) + "\n");
      (void)Inside(**c).docs().CommitSince(doc, vsync::ToHashes(before), *id);
      (void)Inside(**c).engine().writing().Materialize(*id);
      continue;
    }
    auto text = base::ReadFile(root + "/" + rel);
    (void)atomicfile::WriteFile(root + "/" + rel,
                                (text.ok() ? *text : "") + "edit " + std::to_string(getpid()) +
                                    "." + std::to_string(n) + "\n",
                                0644);
    (void)Inside(**c).engine().absorbing().AbsorbPath(rel);
  }
}

std::set<std::string> LinesOf(std::string_view text) {
  std::set<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.insert(std::string(text.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

TEST(Coordinator, KilledDuringAbsorbsAndWritesItReopensWithNothingLost) {
  TestDir dir;
  PlainFilesOn(dir);
  std::mt19937 rng(7);
  std::map<std::string, std::set<std::string>> seen;  // every line a note's file ever showed
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    pid_t pid = fork();
    if (pid == 0) EditUntilKilled(dir.root(), round % 2 == 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 120));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
    for (int n = 0; n < 4; ++n) {
      const std::string rel = "n" + std::to_string(n) + ".md";
      const std::string text = Disk(dir, rel);
      if (text == "<missing>") continue;
      EXPECT_EQ(text.back(), '\n') << rel << " is torn";
      for (const std::string& line : LinesOf(HeadFromFile(rel, text).body)) seen[rel].insert(line);
    }
  }
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok()) << c.error().Text();
  size_t files = 0;
  for (const auto& [rel, lines] : seen) {
    SCOPED_TRACE(rel);
    ++files;
    const std::string body = BodyAt(**c, rel);
    EXPECT_EQ(HeadFromFile(rel, Disk(dir, rel)).body, body);
    const std::set<std::string> kept = LinesOf(body);
    for (const std::string& line : lines) EXPECT_TRUE(kept.contains(line)) << line << " was lost";
  }
  // One note per file: a kill between making a note's folder in the store and its first chunk
  // leaves an empty shell, which holds nothing and names no file.
  const std::vector<vsync::NoteID> notes = Inside(**c).docs().Notes().value();
  size_t placed = 0;
  for (const vsync::NoteID& note : notes) {
    auto doc = Inside(**c).docs().Load(note);
    if (doc.ok() && !notedoc::ScalarStr(*doc, "path").empty()) ++placed;
  }
  EXPECT_EQ(placed, files);
}

// In a forked child: opens the vault with its record of writes saved only at close, takes in
// `written` as a.md's first version and commits `committed` after it; exits at the first failure.
std::pair<std::unique_ptr<Coordinator>, vsync::NoteID> CommitAfterFirstWrite(
    const TestDir& dir, const std::string& written, const std::string& committed) {
  OpenOptions options = Fast();
  options.expected_flush = std::chrono::hours(1);
  auto c = Coordinator::Open(dir.root(), options);
  if (!c.ok()) _exit(1);
  Save(dir, "a.md", written);
  if (!Inside(**c).engine().absorbing().AbsorbPath("a.md").ok()) _exit(2);
  auto id = Inside(**c).index().IDForPath("a.md");
  if (!id) _exit(3);
  crdt::Doc doc = Inside(**c).docs().Load(*id).value();
  auto before = doc.Heads();
  (void)notedoc::Absorb(doc, committed);
  if (!Inside(**c).docs().CommitSince(doc, vsync::ToHashes(before), *id).ok()) _exit(4);
  return {*std::move(c), *id};
}

// A child process commits `committed` just after a.md's first write of `written` and is killed.
void KillJustAfterACommit(const TestDir& dir, const std::string& written,
                          const std::string& committed) {
  pid_t pid = fork();
  if (pid == 0) {
    CommitAfterFirstWrite(dir, written, committed);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
}

// Opened twice after the kill, a.md's document and file both hold `want`.
void ExpectOpensTwiceAs(const TestDir& dir, const std::string& want) {
  for (int opening = 0; opening < 2; ++opening) {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok()) << c.error().Text();
    EXPECT_EQ(BodyAt(**c, "a.md"), want);
    EXPECT_EQ(HeadFromFile("a.md", Disk(dir, "a.md")).body, want);
    ASSERT_TRUE((*c)->Close().ok());
  }
}

// Killed after a change was committed to a note first written moments before: the record of this
// device's writes was not saved yet, so the file is behind its document with nothing saying it was
// written here. The opening writes the document out rather than take the older file in.
TEST(Coordinator, AChangeCommittedJustAfterANotesFirstWriteSurvivesAKill) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The file is a prefix of the change, as a write in progress would be.
      {"first line\n", "first line\nsecond line\n"},
      {"first line\nlast line\n", "first line\nin between\nlast line\n"},
  };
  for (const auto& [written, committed] : cases) {
    SCOPED_TRACE(committed);
    TestDir dir;
    PlainFilesOn(dir);
    KillJustAfterACommit(dir, written, committed);
    ExpectOpensTwiceAs(dir, committed);
  }
}

// The same file behind its document with the record of this device's writes lost too, but
// changed after the document's last change: somebody edited it back to the older text (with its
// id line or retyped without), and that edit is taken in rather than written over.
TEST(Coordinator, AFileEditedBackToAnEarlierTextWithNoRecordIsTakenIn) {
  const std::string written = "first line\nlast line\n";
  const std::string committed = "first line\nin between\nlast line\n";
  for (bool keep_id : {true, false}) {
    SCOPED_TRACE(keep_id ? "id kept" : "retyped");
    TestDir dir;
    PlainFilesOn(dir);
    KillJustAfterACommit(dir, written, committed);
    (void)base::Remove(dir.hidden() + "/state/expected.json");
    Save(dir, "a.md", keep_id ? Disk(dir, "a.md") : written);
    // Edited a moment after the change, whatever the clock's grain.
    const std::string path = (std::filesystem::path(dir.root()) / "a.md").string();
    const timespec later[2] = {{time(nullptr) + 2, 0}, {time(nullptr) + 2, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    ExpectOpensTwiceAs(dir, written);
  }
}

// Killed while writing a change out, after the record of the write was saved and before the file
// was renamed into place: the file still holds the version the record's entry last stood on. The
// opening writes the document out rather than hold the older file as a write in progress.
TEST(Coordinator, AChangeWhoseWriteOutWasKilledBeforeTheRenameSurvives) {
  struct Case {
    std::string written, committed;
    std::string outside;  // appended to the file while closed; none when empty
    std::string opened;
  };
  const std::vector<Case> cases = {
      {"first line\n", "first line\nsecond line\n", "", "first line\nsecond line\n"},
      {"first line\nlast line\n", "first line\nin between\nlast line\n", "",
       "first line\nin between\nlast line\n"},
      // An edit made on the older file is still taken in, beside the change.
      {"first line\nlast line\n", "first line\nin between\nlast line\n", "outside\n",
       "first line\nin between\nlast line\noutside\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.opened);
    TestDir dir;
    PlainFilesOn(dir);
    pid_t pid = fork();
    if (pid == 0) {
      auto made = CommitAfterFirstWrite(dir, t.written, t.committed);
      Coordinator& c = *made.first;
      // The first record of the write-out is the one made before its rename: saved, then killed.
      Inside(c).engine().on_expected = [&] {
        (void)SaveExpected(dir.root(), Inside(c).context().seal.get(), Inside(c).expected());
        raise(SIGKILL);
      };
      (void)Inside(c).engine().writing().Materialize(made.second);
      _exit(5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
    ASSERT_EQ(HeadFromFile("a.md", Disk(dir, "a.md")).body, t.written) << "killed after the rename";
    if (!t.outside.empty()) Save(dir, "a.md", Disk(dir, "a.md") + t.outside);
    ExpectOpensTwiceAs(dir, t.opened);
  }
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

// Killed a while after an edit: with the store-state flush the store was left marked clean, so
// the next opening trusts its index instead of checking every note.
TEST(Coordinator, TheStoreIsMarkedCleanSoonAfterAnEditWhileOpen) {
  const std::vector<std::pair<std::chrono::milliseconds, bool>> cases = {
      {std::chrono::milliseconds(20), true},
      {std::chrono::hours(1), false},  // not flushed yet: the store still reads as open
  };
  for (const auto& [delay, clean] : cases) {
    TestDir dir;
    PlainFilesOn(dir);
    pid_t pid = fork();
    if (pid == 0) {
      OpenOptions options = Fast();
      options.state_flush = delay;
      auto c = Coordinator::Open(dir.root(), options);
      if (!c.ok()) _exit(1);
      Save(dir, "Inbox.md", "buy milk\n");
      (*c)->OnFileChanged("Inbox.md");
      for (int i = 0; i < 6000 && Inside(**c).engine().Commits() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Killed once the flush has marked the store, or a while after the edit when none is due.
      auto marked = [&] {
        auto text = base::ReadFile(dir.hidden() + "/sync/store.state");
        if (!text.ok()) return false;
        auto state = nlohmann::json::parse(*text, nullptr, false);
        return state.is_object() && state.value("clean", false);
      };
      for (int i = 0; i < (clean ? 6000 : 60) && !marked(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not open the vault";
    auto state = nlohmann::json::parse(*base::ReadFile(dir.hidden() + "/sync/store.state"));
    EXPECT_EQ(state.value("clean", false), clean) << delay.count();

    auto again = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(BodyAt(**again, "Inbox.md"), "buy milk\n");
  }
}

}  // namespace
}  // namespace tavry::reconcile
