// The note-state file across runs: a vault reopens from its records without loading documents,
// and a file that is damaged, cut short or killed mid-write is reread whole or rebuilt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

const std::vector<std::pair<std::string, std::string>> kNotes = {
    {"Plan.md", "# Plan\n- [ ] Ship [[Roadmap]]\n"},
    {"Roadmap.md", "# Roadmap\nSee [[Plan]] #launch\n"},
    {"Work/Sub/Deep.md", "# Deep\n[[Plan]]\n"},
    {"Work/Notes.md", "plain\n"},
};

void Save(const TestDir& dir, const std::string& rel, std::string_view text) {
  (void)base::MakeDirs(base::DirPath(dir / rel), 0755);
  std::ofstream out(dir / rel, std::ios::binary | std::ios::trunc);
  out << text;
}

// A vault with plain files on and kNotes taken in, closed again.
void MakeVault(const TestDir& dir) {
  ASSERT_TRUE(
      localsettings::Update(dir.root(), nullptr, [](auto& s) { s.plaintext_files = true; }).ok());
  for (const auto& [rel, text] : kNotes) Save(dir, rel, text);
  auto c = Coordinator::Open(dir.root(), {});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_EQ(Inside(**c).index().Len(), kNotes.size());
  ASSERT_TRUE((*c)->Close().ok());
}

// The opening reads the folder registry's document; no note's.
constexpr int64_t kRegistryLoads = 1;

std::string StateFile(const TestDir& dir) { return dir.hidden() + "/state/index.json"; }

void ExpectAllPlaced(Coordinator& c) {
  EXPECT_EQ(Inside(c).index().Len(), kNotes.size());
  for (const auto& [rel, text] : kNotes) {
    auto id = Inside(c).index().IDForPath(rel);
    ASSERT_TRUE(id) << rel;
    auto rec = Inside(c).states().Get(*id);
    ASSERT_TRUE(rec) << rel;
    EXPECT_EQ(rec->path, rel);
    EXPECT_FALSE(rec->heads.empty()) << rel;
    EXPECT_TRUE(rec->stamp.Valid()) << rel;
  }
}

TEST(NoteStateFile, AReopenedVaultLoadsNoDocument) {
  TestDir dir;
  MakeVault(dir);
  ASSERT_TRUE(base::Lstat(StateFile(dir)).ok());
  auto c = Coordinator::Open(dir.root(), {});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(Inside(**c).docs().Loads(), kRegistryLoads);
  ExpectAllPlaced(**c);
  auto plan = Inside(**c).states().Get(*Inside(**c).index().IDForPath("Plan.md"));
  EXPECT_EQ(plan->title, "Plan");
  EXPECT_EQ(plan->links, (std::vector<LinkSegments>{{"Roadmap"}}));
  ASSERT_EQ(plan->tasks.size(), 1u);
  // The links come from the records too: backlinks need no document.
  auto backlinks = (*c)->notes().Backlinks("Plan.md");
  ASSERT_TRUE(backlinks);
  std::sort(backlinks->begin(), backlinks->end());
  EXPECT_EQ(*backlinks, (std::vector<std::string>{"Roadmap.md", "Work/Sub/Deep.md"}));
  EXPECT_EQ(Inside(**c).docs().Loads(), kRegistryLoads);

  // The note providers' reads come from the records as well.
  EXPECT_EQ((*c)->notes().NoteTitle("Plan.md"), "Plan");
  EXPECT_EQ((*c)->notes().NoteTitle("Work/Notes.md"), "");  // a record with an empty title is found
  EXPECT_FALSE((*c)->notes().NoteTitle("nowhere.md"));
  EXPECT_EQ((*c)->notes().KnownTitles().size(), kNotes.size());
  EXPECT_EQ((*c)->notes().NoteTaskList("Plan.md")->size(), 1u);
  EXPECT_EQ((*c)->notes().AllNoteTasks().size(), 1u);
  EXPECT_EQ((*c)->notes().NoteList()->size(), kNotes.size());
  EXPECT_EQ(Inside(**c).docs().Loads(), kRegistryLoads);
  const vsync::NoteID deep = *Inside(**c).index().IDForPath("Work/Sub/Deep.md");
  const NoteRecord kept = *Inside(**c).states().Get(deep);
  Inside(**c).states().Forget(deep);
  EXPECT_FALSE((*c)->notes().NoteTitle("Work/Sub/Deep.md")) << "an indexed note without a record";
  Inside(**c).states().Set(deep, kept);

  // An edit while open re-derives that record, and the next opening still loads nothing.
  Save(dir, "Plan.md", "# Plan B\n");
  ASSERT_TRUE(Inside(**c).engine().absorbing().AbsorbPath("Plan.md").ok());
  EXPECT_EQ(Inside(**c).states().Get(*Inside(**c).index().IDForPath("Plan.md"))->title, "Plan B");
  ASSERT_TRUE((*c)->Close().ok());
  auto again = Coordinator::Open(dir.root(), {});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Inside(**again).docs().Loads(), kRegistryLoads);
  EXPECT_EQ(Inside(**again).states().Get(*Inside(**again).index().IDForPath("Plan.md"))->title,
            "Plan B");
}

TEST(NoteStateFile, ADamagedFileIsRebuiltFromTheDocuments) {
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> damage = {
      {"missing", [](const std::string& p) { (void)base::RemoveAll(p); }},
      {"cut short",
       [](const std::string& p) {
         std::string bytes = *base::ReadFile(p);
         std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
       }},
      {"one byte changed",
       [](const std::string& p) {
         std::string bytes = *base::ReadFile(p);
         bytes[bytes.size() / 2] ^= 0x5a;
         std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
       }},
  };
  for (const auto& [name, hurt] : damage) {
    SCOPED_TRACE(name);
    TestDir dir;
    MakeVault(dir);
    hurt(StateFile(dir));
    auto c = Coordinator::Open(dir.root(), {});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    EXPECT_EQ(Inside(**c).docs().Loads(), static_cast<int64_t>(kNotes.size()) + kRegistryLoads);
    ExpectAllPlaced(**c);
  }
}

// Killed at random moments while the file is written again and again: every opening after
// finds the whole old file or the whole new one, never a mix.
TEST(NoteStateFile, KilledWhileWritingItIsRereadOrRebuilt) {
  TestDir dir;
  MakeVault(dir);
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; ++i) {
        auto c = Coordinator::Open(dir.root(), {});
        if (!c.ok()) _exit(1);
        // Saved as an editor saves safely: a kill in a truncating write would leave a note
        // that really is empty.
        (void)atomicfile::WriteFile(dir / "Plan.md", "# Plan\nround " + std::to_string(i) + "\n",
                                    0644);
        (void)Inside(**c).engine().absorbing().AbsorbPath("Plan.md");
        (void)(*c)->Close();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + rng() % 160));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not open the vault";
    auto c = Coordinator::Open(dir.root(), {});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    ExpectAllPlaced(**c);
    auto rec = Inside(**c).states().Get(*Inside(**c).index().IDForPath("Plan.md"));
    EXPECT_EQ(rec->title, "Plan");
    ASSERT_TRUE((*c)->Close().ok());
  }
}

}  // namespace
}  // namespace tavry::reconcile
