// The life of an open vault: closing in its fixed order with the close-progress marker, closes
// and settles cut short by SIGKILL at each stage, the background handlers close waits for, and
// the bookkeeping of an open vault.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/close_report.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vecrank/vecrank_test_util.h"
#include "statefile/statefile.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// Polls `done` for up to thirty seconds.
bool Within(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the final sleep, so a condition that came true during it still counts.
  return done();
}

// The marker is one short text: a stage name, a space, then the time in Unix milliseconds. Tests
// match the stage with `rfind(prefix, 0)`, which is 0 only when the text starts with that prefix.
std::string Marker(const TestDir& dir) { return Disk(dir, ".tavry/state/close-progress"); }

TEST(Close, ANormalCloseEndsDoneCleanAndUnlocked) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a.md", "alpha\n");
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_TRUE((*c)->Close().ok());
  const std::string marker = Marker(dir);
  ASSERT_EQ(marker.rfind("done ", 0), 0u) << marker;
  // Skips the five characters of "done " and reads the rest as the time. A minute of tolerance
  // below leaves room for a slow machine.
  const int64_t at = std::stoll(marker.substr(5));
  EXPECT_NEAR(static_cast<double>(at), static_cast<double>(base::NowUnixMillis()), 60000.0);
  auto state = nlohmann::json::parse(Disk(dir, ".tavry/sync/store.state"));
  EXPECT_EQ(state["clean"], true) << state.dump();
  // Taking the lock again succeeds only if the close released it, even though the closed
  // Coordinator object still exists here.
  EXPECT_TRUE(LockVault(dir.hidden()).ok()) << "the lock was not given back";
}

TEST(Close, ADiscardingCloseWritesNothingAndTheNextOpeningRebuilds) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a.md", "alpha\n");
  {
    // A first full open and close writes index.json, so there is a saved index to compare with
    // after the discarding close.
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->Close().ok());
  }
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  Save(dir, "b.md", "beta\n");
  // Puts b.md into the open vault at once, without waiting for a file event. The index on disk is
  // read just after, and the discarding close must leave those same bytes.
  ASSERT_TRUE(Inside(**c).engine().absorbing().AbsorbPath("b.md").ok());
  const std::string index_before = Disk(dir, ".tavry/state/index.json");
  (*c)->CloseDiscarding();
  EXPECT_EQ(Marker(dir).rfind("discarded ", 0), 0u) << Marker(dir);
  EXPECT_EQ(Disk(dir, ".tavry/state/index.json"), index_before);
  auto state = nlohmann::json::parse(Disk(dir, ".tavry/sync/store.state"));
  // A missing "clean" key reads as null here, which also differs from true, so the check passes
  // for both an absent and a false mark.
  EXPECT_NE(state["clean"], true) << state.dump();

  LogCapture log;
  auto again = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(log.Text().find("got as far as \"discarded\" and no further, "), std::string::npos)
      << log.Text();
  EXPECT_EQ(BodyAt(**again, "a.md"), "alpha\n");
  // b.md was taken in only by the vault that was discarded, so finding it now shows that the
  // opening recovered it without a saved index naming it.
  EXPECT_EQ(BodyAt(**again, "b.md"), "beta\n");
}

TEST(Close, TheReportOfAnUnfinishedCloseReadsTheMarker) {
  const int64_t now = base::NowUnixMillis();
  struct Case {
    std::string marker;  // "" for none
    std::string line;    // "" when nothing is logged
  };
  // The ages are worked from `now`: 3723000 ms is 3600 s + 120 s + 3 s, so "1h2m3s", and 300000 ms
  // is "5m0s" with the zero seconds kept. A trailing newline is accepted, "soon" is no number and
  // so drops the age but not the report, and "pack index" shows that a stage name may itself hold
  // a space. A finished close and a missing marker log nothing.
  const std::vector<Case> cases = {
      {"docs " + std::to_string(now - 42000),
       "[sync] the last close of this vault got as far as \"docs\" and no further, 42s ago; what "
       "it had not written is rebuilt now"},
      {"begin " + std::to_string(now - 3723000) + "\n",
       "got as far as \"begin\" and no further, 1h2m3s ago;"},
      {"marker " + std::to_string(now - 300000), "\"marker\" and no further, 5m0s ago;"},
      {"docs soon", "got as far as \"docs\" and no further; what it had not written"},
      {"pack index " + std::to_string(now - 1000),
       "got as far as \"pack index\" and no further, 1s"},
      {"done " + std::to_string(now), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    TestDir dir;
    const std::string path = dir.hidden() + "/state/close-progress";
    if (!c.marker.empty()) {
      ASSERT_TRUE(base::MakeDirs(dir.hidden() + "/state", 0755).ok());
      ASSERT_TRUE(atomicfile::WriteFile(path, c.marker, 0644).ok());
    }
    LogCapture log;
    ReportLastCloseAt(dir.hidden(), now);
    if (c.line.empty()) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
    }
    // Checked for every case, the silent and the malformed ones too: the marker is used up by the
    // report, so a later opening cannot report the same close again.
    EXPECT_FALSE(base::Lstat(path).ok()) << "the marker was left";
  }
}

TEST(Close, BackgroundHandlersAreWaitedForAndRefusedOnceClosing) {
  TestDir dir;
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  std::atomic<bool> started{false}, finished{false};
  (*c)->Background([&] {
    started = true;
    // Long enough that a close which did not wait would return while the handler still sleeps,
    // leaving `finished` false. The spin on `started` below makes sure the handler was admitted
    // before the close begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  while (!started) std::this_thread::yield();
  ASSERT_TRUE((*c)->Close().ok());
  EXPECT_TRUE(finished) << "close returned before a handler it had admitted";
  bool ran = false;
  (*c)->Background([&] { ran = true; });
  // Unlike Background, BackgroundWait tells its caller about the refusal by returning false. The
  // short sleep after it gives a handler that was started by mistake the time to show itself.
  EXPECT_FALSE((*c)->BackgroundWait([&] { ran = true; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  EXPECT_TRUE((*c)->WaitSettled());  // at once: it had settled
}

TEST(Close, ACheckpointTakesInDeferredEditsAndMarksItsStages) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a.md", "alpha\n");
  OpenOptions options = Fast();
  // With both delays at an hour, neither the idle timer nor the upper limit can take the edit in
  // during the test.
  options.delays.dirty_idle = std::chrono::hours(1);  // only the checkpoint takes it in
  options.delays.dirty_max = std::chrono::hours(1);
  std::vector<std::string> stages;
  options.progress_for_testing = [&](std::string_view s) { stages.emplace_back(s); };
  auto c = Coordinator::Open(dir.root(), options);
  ASSERT_TRUE(c.ok());
  // Drops the stages reported by the opening, so the list compared at the end holds just what the
  // checkpoint went through.
  stages.clear();
  // The head already in the file is kept in front of the new text, so the save still names the
  // same note and changes only its body.
  Save(dir, "a.md", HeadFromFile("a.md", Disk(dir, "a.md")).head + "alpha\nmore\n");
  (*c)->OnFileChanged("a.md");
  // The engine's own task may hold the event when the drain comes.
  const vsync::NoteID a = *Inside(**c).index().IDForPath("a.md");
  ASSERT_TRUE(Eventually([&] {
    Inside(**c).engine().Drain();
    return Inside(**c).engine().absorbing().IsDirty(a);
  }));
  // The edit is known as dirty by now but the stored body is still the old one. Without this check
  // the test could pass on an edit that was absorbed early.
  EXPECT_EQ(BodyAt(**c, "a.md"), "alpha\n") << "taken in before the checkpoint";
  (*c)->Checkpoint();
  EXPECT_EQ(BodyAt(**c, "a.md"), "alpha\nmore\n");
  EXPECT_EQ(stages, (std::vector<std::string>{"checkpoint", "projections"}));
  // A checkpoint leaves the vault open, so the marker stays at its last stage and never reaches
  // "done".
  EXPECT_EQ(Marker(dir).rfind("projections ", 0), 0u) << Marker(dir);
}

TEST(Close, WhenSettledRunsOnceTheBackgroundSettleEnds) {
  TestDir dir;
  OpenOptions options = Fast();
  options.background_settle = true;
  auto c = Coordinator::Open(dir.root(), options);
  ASSERT_TRUE(c.ok());
  // The handler stores what Settled() says at the moment it runs, so `ran` becomes true only if
  // the handler came after the settle ended. A handler run too early would store false and the
  // wait below would time out.
  std::atomic<bool> ran{false};
  (*c)->WhenSettled([&] { ran = (*c)->Settled(); });
  EXPECT_TRUE((*c)->WaitSettled());
  EXPECT_TRUE(Within([&] { return ran.load(); }));
  ASSERT_TRUE((*c)->Close().ok());
  bool late = false;
  (*c)->WhenSettled([&] { late = true; });
  EXPECT_FALSE(late) << "a handler started after close";
}

TEST(Settle, ASecondSettleWaitsForTheBackgroundOneAndRunsNothingAgain) {
  TestDir dir;
  PlainFilesOn(dir);
  constexpr int kNotes = 24;
  for (int i = 0; i < kNotes; ++i) Save(dir, fmt::format("n{}.md", i), fmt::format("note {}\n", i));
  OpenOptions options = Fast();
  options.background_settle = true;
  std::atomic<int> graph_writes{0};
  // The "graph" stage stands for one pass of the settle: counting it shows whether the callers'
  // own Settle calls repeated the work.
  options.progress_for_testing = [&](std::string_view s) {
    if (s == "graph") ++graph_writes;
  };
  auto c = Coordinator::Open(dir.root(), options);
  ASSERT_TRUE(c.ok());
  // What the host does beside the background settle: settle and wait for the vault to be whole.
  std::vector<std::jthread> callers;
  std::atomic<int> early{0};
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      (void)(*c)->Settle();
      if (!(*c)->Settled()) ++early;
    });
  }
  // Destroying a jthread joins it, so all three callers have returned before the counters are
  // read.
  callers.clear();
  EXPECT_EQ(early.load(), 0) << "a settle returned before the vault had settled";
  EXPECT_EQ(graph_writes.load(), 1) << "the settle ran more than once";
  auto notes = Inside(**c).docs().Notes();
  ASSERT_TRUE(notes.ok());
  std::set<vsync::NoteID> placed;
  for (int i = 0; i < kNotes; ++i) {
    const std::string rel = fmt::format("n{}.md", i);
    auto id = Inside(**c).index().IDForPath(rel);
    ASSERT_TRUE(id) << rel;
    // The ID written in the file's head must be the one the index has for its path. Two settles
    // taking in the same file could each make a note, leaving the file naming one and the index
    // the other.
    EXPECT_EQ(HeadFromFile(rel, Disk(dir, rel)).id, id) << rel << ": the file names another note";
    placed.insert(*id);
  }
  // Counts ordinary notes in the store that no path leads to. Meta and reserved documents are left
  // out because they have no file of their own. A file absorbed twice would leave its extra note
  // here even if the index looked right.
  const auto stray = std::count_if(notes->begin(), notes->end(), [&](const vsync::NoteID& n) {
    return !vsync::IsMeta(n) && !vsync::IsReserved(n) && !placed.contains(n);
  });
  EXPECT_EQ(stray, 0) << "a file became two notes";
  ASSERT_TRUE((*c)->Close().ok());
}

// The user's work before a stop at `stage`: made while the vault was closed for a settle stage,
// while it was open for a close stage. Every line of it must be in the reopened vault.
const std::vector<std::pair<std::string, std::string>> kClosedEdits = {
    {"a.md", "alpha\nedited while closed\n"}, {"d.md", "added while closed\n"}};
const std::vector<std::pair<std::string, std::string>> kOpenEdits = {
    {"b.md", "beta\nedited while open\n"}, {"e.md", "added while open\n"}};

// Runs in the forked child. The hook raises SIGKILL inside the stage, so no destructor, flush or
// unlock runs after it. For a settle stage the edits are saved before the opening, which then dies
// while taking them in; for a close stage they are made in the open vault and the close dies.
// Reaching either `_exit` means that the stage never came, which the parent sees as a normal exit.
// `_exit` also keeps the child from running the test program's own exit handlers.
[[noreturn]] void RunUntilKilled(const TestDir& dir, const std::string& stage, bool at_settle) {
  OpenOptions options = Fast();
  options.progress_for_testing = [stage](std::string_view s) {
    if (s == stage) raise(SIGKILL);
  };
  if (at_settle) {
    for (const auto& [rel, text] : kClosedEdits) Save(dir, rel, text);
  }
  auto c = Coordinator::Open(dir.root(), options);
  if (!c.ok()) _exit(1);
  for (const auto& [rel, text] : kOpenEdits) {
    Save(dir, rel, text);
    (*c)->OnFileChanged(rel);
  }
  (void)(*c)->Close();
  _exit(0);
}

TEST(Close, KilledAtEachStageOfCloseOrSettleItReopensWithNothingLost) {
  struct Case {
    std::string stage;
    bool at_settle;
  };
  const std::vector<Case> cases = {
      {"begin", false}, {"docs", false}, {"marker", false},    {"done", false},
      {"index", true},  {"graph", true}, {"pack index", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stage);
    TestDir dir;
    PlainFilesOn(dir);
    Save(dir, "a.md", "alpha\n");
    Save(dir, "b.md", "beta\n");
    Save(dir, "Sub/c.md", "gamma\n");
    {
      // Gives the notes their IDs and saved records first, so the kill hits a vault with earlier
      // state instead of a first opening.
      auto c = Coordinator::Open(dir.root(), Fast());
      ASSERT_TRUE(c.ok());
      ASSERT_TRUE((*c)->Close().ok());
    }
    // The vault is closed and destroyed before the fork. Only the calling thread exists in the
    // child, so a lock held by a vault thread at that moment would stay locked there for good.
    pid_t pid = fork();
    if (pid == 0) RunUntilKilled(dir, k.stage, k.at_settle);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not stopped at the stage: " << status;

    LogCapture log;
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok()) << c.error().Text();
    // Whenever the store was left written to since its last clean mark, the opening names
    // the stage it was stopped at; a stop after "done" leaves nothing to report.
    const bool reported = log.Text().find("got as far as \"" + k.stage + "\"") != std::string::npos;
    const bool rebuilt =
        log.Text().find("opening without what the last close writes") != std::string::npos;
    // The two log lines must agree: an opening that has to rebuild names the stage, and one that
    // does not stays silent. For "done" the right side is always false, so a report there fails
    // the test even if the opening rebuilt.
    EXPECT_EQ(reported, rebuilt && k.stage != "done") << log.Text();
    std::vector<std::pair<std::string, std::string>> want = {
        {"a.md", "alpha\n"}, {"b.md", "beta\n"}, {"Sub/c.md", "gamma\n"}};
    // Replaces the old text of an edited note and adds the new one. For a settle stage a.md is
    // dropped from the three and the edited a.md and d.md are added, which makes four entries. The
    // index length must be four as well, so a note lost or made twice shows up before the bodies
    // are compared.
    for (const auto& edit : k.at_settle ? kClosedEdits : kOpenEdits) {
      std::erase_if(want, [&](const auto& w) { return w.first == edit.first; });
      want.push_back(edit);
    }
    EXPECT_EQ(Inside(**c).index().Len(), want.size());
    for (const auto& [rel, text] : want) {
      EXPECT_EQ(BodyAt(**c, rel), text) << rel;
      EXPECT_EQ(HeadFromFile(rel, Disk(dir, rel)).body, text) << rel;
    }
    ASSERT_TRUE((*c)->Close().ok());
  }
}

TEST(Settle, LegacyPlainStateFilesAreSealedAndRead) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "a.md", "alpha\n");
  for (int i = 0; i < 2; ++i) {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->Close().ok());
  }
  int64_t sealed_loads = 0;  // what an opening loads when it reads the records
  {
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    // The baseline: how many documents an opening loads when its saved records can be used. The
    // opening over the plain files has to match it, since falling back to the documents would load
    // more.
    sealed_loads = Inside(**c).docs().Loads();
    ASSERT_TRUE((*c)->Close().ok());
  }
  // What a build that wrote them plain left: the same contents, unsealed.
  StateSeal seal(dir.hidden());
  for (const auto& [file, label] : {std::pair{"index.json", "state/index.json"},
                                    std::pair{"expected.json", "state/expected.json"}}) {
    // Read through the seal and written back unsealed, so only the outer form changes. The label
    // must be the one the file was sealed under, which is why each file carries its own.
    const std::string path = dir.hidden() + "/state/" + file;
    auto plain = seal.Read(path, label);
    ASSERT_TRUE(plain.ok()) << plain.error().Text();
    ASSERT_TRUE(atomicfile::WriteFile(path, *plain, 0600).ok());
  }
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(Inside(**c).docs().Loads(), sealed_loads) << "the records were not read";
  EXPECT_EQ(Inside(**c).expected().Len(), 1u) << "the own writes were not read";
  // Looked at while the vault is still open, so the sealing is not left to the close.
  for (const char* file : {"index.json", "expected.json"}) {
    EXPECT_TRUE(statefile::Sealed(base::Bytes(Disk(dir, std::string(".tavry/state/") + file))))
        << file;
  }
}

TEST(Settle, TwoNotesClaimingOnePathAreToldApart) {
  struct Case {
    std::string second_text;
    bool taken;  // "Plan (2).md" is already a note's
    std::string report;
  };
  // In the first case both notes hold "same", so one is trashed. In the second the texts differ,
  // and as "Plan (2).md" belongs to a third note, the second note goes to the next free name,
  // "Plan (3).md".
  const std::vector<Case> cases = {
      {"same\n", false, "Plan.md: a duplicate copy with identical text was moved to the trash"},
      {"other\n", true, "Plan.md: a second note with different text was kept as Plan (3).md"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.report);
    TestDir dir;
    PlainFilesOn(dir);
    Save(dir, "Plan.md", "same\n");
    Save(dir, "Copy.md", k.second_text);
    if (k.taken) Save(dir, "Plan (2).md", "taken\n");
    vsync::NoteID first{}, second{};
    {
      auto c = Coordinator::Open(dir.root(), Fast());
      ASSERT_TRUE(c.ok());
      first = *Inside(**c).index().IDForPath("Plan.md");
      second = *Inside(**c).index().IDForPath("Copy.md");
      // Another device moved Copy.md onto Plan.md while this one moved nothing.
      crdt::Doc doc = Inside(**c).docs().Load(second).value();
      // Changes only the stored document: the file and the index still say Copy.md. The discarding
      // close below then keeps this vault from writing its own view of the paths, so the next
      // opening meets two documents that both claim Plan.md.
      ASSERT_TRUE(notedoc::Place(doc, "", "Plan.md").ok());
      doc.Commit("note.move", base::NowUnixMillis());
      ASSERT_TRUE(Inside(**c).docs().Commit(doc, second).ok());
      ASSERT_TRUE(Inside(**c).docs().Flush(second).ok());
      (*c)->CloseDiscarding();
    }
    ASSERT_TRUE(base::Remove(dir / "Copy.md").ok());
    // Pinned on one device as the note that turns out to be the copy the pass trashes.
    const vsync::NoteID copy = std::max(first, second);
    StateSeal seal(dir.hidden());
    ASSERT_TRUE(localsettings::Update(dir.root(), &seal, [&](auto& s) {
                  s.pinned = {{vsync::NoteHex(copy), ""}};
                }).ok());
    LogCapture log;
    auto c = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(c.ok());
    EXPECT_NE(log.Text().find("[sync] duplicate path resolved: " + k.report), std::string::npos)
        << log.Text();
    // The lower ID keeps the path, whichever file it came from. The test cannot assume that
    // Plan.md's note is the lower one, so the expected text of the moved note is chosen by which
    // of the two it was.
    const vsync::NoteID keeper = std::min(first, second), other = std::max(first, second);
    EXPECT_EQ(Inside(**c).index().IDForPath("Plan.md"), keeper);
    if (k.taken) {
      const std::string moved_text = other == second ? k.second_text : "same\n";
      EXPECT_EQ(Inside(**c).index().PathForID(other), "Plan (3).md");
      EXPECT_EQ(BodyAt(**c, "Plan (3).md"), moved_text);
      EXPECT_EQ(HeadFromFile("Plan (3).md", Disk(dir, "Plan (3).md")).body, moved_text);
    } else {
      EXPECT_FALSE(Inside(**c).index().PathForID(other));
      ASSERT_TRUE(Inside(**c).states().Get(other));
      EXPECT_TRUE(Inside(**c).states().Get(other)->deleted);
      // The copy was the same note: what named it by id now names the note that was kept.
      EXPECT_EQ((*c)->notes().PathForID(vsync::NoteHex(other)), "Plan.md");
      // The pin was set on the copy's ID. It must have moved to the kept note as a single entry,
      // neither dropped nor left on a trashed note.
      const std::vector<localsettings::Ref> pins = localsettings::Load(dir.root(), &seal).pinned;
      ASSERT_EQ(pins.size(), 1u);
      EXPECT_EQ(pins[0].id, vsync::NoteHex(keeper));
    }
  }
}

TEST(Flushes, TheIndexFlushStepsAsideWhileAWholeRoundRuns) {
  TestDir dir;
  PlainFilesOn(dir);
  OpenOptions options = Fast();
  options.index_flush = std::chrono::milliseconds(30);
  std::atomic<int> moved{0};  // outlives the vault, whose closing may still call the hook
  options.paths_changed = [&] { ++moved; };
  std::atomic<int> put_off{0};
  options.progress_for_testing = [&](std::string_view stage) {
    if (stage == "index flush put off") ++put_off;
  };
  auto c = Coordinator::Open(dir.root(), options);
  ASSERT_TRUE(c.ok());
  // The file is removed so that its presence later means a flush wrote it after this point.
  const std::string index = dir.hidden() + "/state/index.json";
  (void)base::Remove(index);
  (*c)->sync().BeginWholeRound();
  Save(dir, "a.md", "alpha\n");
  ASSERT_TRUE(Inside(**c).engine().absorbing().AbsorbPath("a.md").ok());
  // The flush armed by the new note comes due during the round.
  const int before = put_off;
  // Waiting for a put-off flush first is what gives the next check its meaning: the file is absent
  // because the flush stepped aside, not because it was not yet due.
  EXPECT_TRUE(Within([&] { return put_off > before; }));
  EXPECT_FALSE(base::Lstat(index).ok()) << "written while the round ran";
  (*c)->sync().EndWholeRound();
  // Nothing is changed after the round ends, so the file appears only if the flush that was put
  // off is still owed and runs by itself.
  EXPECT_TRUE(Within([&] { return base::Lstat(index).ok(); }));
  EXPECT_TRUE(Within([&] { return moved > 0; }));
  EXPECT_EQ(moved, 1) << "one call for the burst of moves";
}

TEST(Flushes, TheStoreStateFlushRunsTheQuietHookAndSavesTheVectors) {
  TestDir dir;
  PlainFilesOn(dir);
  OpenOptions options = Fast();
  options.state_flush = std::chrono::milliseconds(20);
  std::atomic<int> quiet{0};
  options.quiet_flush = [&] { ++quiet; };
  auto c = Coordinator::Open(dir.root(), options);
  ASSERT_TRUE(c.ok());
  const embed::NoteVectors record = vecrank::TestRecord("m", {{0.5f, 0.5f}});
  SemanticIndex* vectors = SemanticIndex::Of(**c);
  ASSERT_NE(vectors, nullptr);
  vectors->cache().Load();
  // Stored before the commit below, so the flush which that commit arms already has a vector to
  // save.
  vectors->cache().Put(vsync::NoteID{1}, record);
  Save(dir, "a.md", "alpha\n");
  ASSERT_TRUE(
      Inside(**c).engine().absorbing().AbsorbPath("a.md").ok());  // a local commit arms the flush
  EXPECT_TRUE(Within([&] { return base::Lstat(dir.hidden() + "/sync/vec.cache").ok(); }));
  // Checked without a wait of its own, so the hook must have run by the time vec.cache exists. The
  // count may be above one because the flush can come round again.
  EXPECT_GE(quiet, 1);
  // Written sealed: the store opens it again under the vault's keys.
  auto all = Inside(**c).docs().slots().AllVectors();
  ASSERT_TRUE(all.ok());
  ASSERT_TRUE(all->has_value());
  EXPECT_EQ((**all).at(vsync::NoteID{1}), embed::Encode(record).value());
}

TEST(Hold, ALinkedHiddenFolderIsRefusedBeforeAnythingIsMade) {
  TestDir dir, elsewhere;
  // The real hidden folder has to go first: symlink fails when the name is already taken.
  ASSERT_TRUE(base::RemoveAll(dir.hidden()).ok());
  ASSERT_EQ(symlink(elsewhere.hidden().c_str(), dir.hidden().c_str()), 0);
  auto hold = HoldVault(dir.root());
  ASSERT_FALSE(hold.ok());
  EXPECT_NE(hold.error().Text().find("is a link to another place"), std::string::npos);
  // Looks at the link's target, since a lock made through the link would land in the other vault's
  // folder and not in this one.
  EXPECT_FALSE(base::Lstat(elsewhere.hidden() + "/lock").ok()) << "a lock file was made there";
}

}  // namespace
}  // namespace tavry::reconcile
