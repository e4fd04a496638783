/*
 * Tests the grouping of calls into runs, the log's folding of writes, its file, and the hold rule.
 * The run log tests go through a fixture whose clock moves only when the test moves it, so gaps
 * and stored times are exact to the millisecond. Helpers build the writes that go into Record and
 * the notes expected back from Get. To tell what reached the disk from what is cached, a test
 * opens a second RunLog on the same folder.
 */
#include "agentdoor/run_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "agentdoor/test_dir_test_util.h"
#include "atomicfile/atomicfile.h"
#include "base/fs.h"

namespace tavry::agentdoor {
namespace {

// A whole number of seconds, so that kT0 + 7 must end in ".007" in the fallback run id.
constexpr int64_t kT0 = 1'750'000'000'000;
// Exactly 16 lower-case hex digits, so this id does get a file.
constexpr std::string_view kConn = "0123456789abcdef";

// Member order matters: log is built from folder and clock, so both come before it. The clock
// captures this, so a fixture must stay where it was made; its atomic member already rules out
// copies.
struct Fixture {
  TempDir dir{"/dev/shm"};
  std::atomic<int64_t> now{kT0};
  std::string folder = dir / "settings/agents-runs";
  Clock clock = [this] { return now.load(); };
  RunLog log{folder, clock};
  std::string File() { return base::ReadFile(folder + "/" + std::string(kConn) + ".json").value(); }
};

// An edit as a tool reports it; a test sets from, created or unchanged on the result where it
// needs them.
app::Written Text(std::string id, std::string path, std::string before, std::string version) {
  app::Written w;
  w.path = std::move(path);
  w.id = std::move(id);
  w.before = std::move(before);
  w.version = std::move(version);
  return w;
}

// A write that carries no text: before and version stay empty, which lets the tests see that such
// a write leaves a note's stored texts alone.
app::Written Kind(std::string id, std::string path, std::string kind, std::string thread = "") {
  app::Written w = Text(std::move(id), std::move(path), "", "");
  w.kind = std::move(kind);
  w.thread = std::move(thread);
  return w;
}

// An expected note with its flags and from at their defaults, to be compared whole with what the
// log holds.
RunNote Entry(std::string id, std::string path, std::string before, std::string after) {
  RunNote n;
  n.id = std::move(id);
  n.path = std::move(path);
  n.before = std::move(before);
  n.after = std::move(after);
  return n;
}

// Fails on every call, which drives NewRunID into its time-of-day form.
RandomSource Failing() {
  return [](std::span<uint8_t>) -> base::Result<void> { return base::Error::New("no entropy"); };
}

TEST(RunsTest, ContinuesUnderTheGapAndWithItsLabelOrNone) {
  std::atomic<int64_t> now{kT0};
  Runs runs([&] { return now.load(); });
  std::string a = runs.Of(kConn, "");
  EXPECT_THAT(a, testing::MatchesRegex("r_[0-9a-f]{12}"));
  now += kRunGapMs - 1000;  // 599 s
  EXPECT_EQ(runs.Of(kConn, ""), a);
  // Exactly 600 s since the last call is no longer less than the gap, so a new run starts.
  now += kRunGapMs;  // 600 s
  std::string b = runs.Of(kConn, "");
  EXPECT_NE(b, a);
  EXPECT_NE(runs.Of("fedcba9876543210", ""), b) << "each connection has its own run";
  // No time has passed since b, but b has no label, so a labelled call cannot join it.
  std::string labelled = runs.Of(kConn, "tidy");
  EXPECT_NE(labelled, b);
  EXPECT_EQ(runs.Of(kConn, ""), labelled) << "no label continues a labelled run";
  EXPECT_EQ(runs.Of(kConn, "tidy"), labelled);
  EXPECT_NE(runs.Of(kConn, "other"), labelled);
}

TEST(RunsTest, FallsBackToTheTimeOfDayWithoutRandomBytes) {
  // The pattern is HHMMSS and then the milliseconds; the hour is left loose because it depends on
  // the local time zone.
  EXPECT_THAT(NewRunID(Failing(), kT0 + 7),
              testing::MatchesRegex("r_[0-2][0-9][0-5][0-9]{3}\\.007"));
}

TEST(RunLogTest, KeepsFirstBeforeAndLatestAfterOfEachNote) {
  Fixture f;
  ASSERT_TRUE(
      f.log.Record(kConn, "Claude", "r_1", "tidy", {Text("n1", "A.md", "v0", "v1")}, false).ok());
  // Sets last apart from started, so the checks below can tell which of them the second call
  // moved.
  f.now += 5;
  app::Written moved = Text("n1", "B/A.md", "v1", "v2");
  moved.from = "A.md";
  // Created and trashed within one call: n2 must end as one entry with both flags, and its after
  // stays "c1" although the trash write has an empty version.
  app::Written made = Text("n2", "C.md", "", "c1");
  made.created = true;
  app::Written trashed = Kind("n2", "C.md", "trash");
  // An unchanged write must leave no entry, which is why two notes are expected below and not
  // three.
  app::Written same = Text("n3", "D.md", "d0", "d0");
  same.unchanged = true;
  // Both still name the old path A.md after the move. They are counted, but must not set n1's path
  // back from B/A.md.
  app::Written comment = Kind("n1", "A.md", "comment", "t1");
  app::Written suggestion = Kind("n1", "A.md", "suggestion", "t2");
  suggestion.sanitized = {2, 1};
  ASSERT_TRUE(f.log
                  .Record(kConn, "Claude", "r_1", "",
                          {moved, made, trashed, same, comment, suggestion}, false)
                  .ok());

  agentdoor::Run r = f.log.Get(kConn, "r_1").value();
  // The second call came without a label, which must not clear the first one's.
  EXPECT_EQ(r.label, "tidy");
  EXPECT_EQ(r.started, kT0);
  EXPECT_EQ(r.last, kT0 + 5);
  ASSERT_EQ(r.notes.size(), 2u);
  // The edit before the move left the path as it was: the move's from is where the run found it,
  // so that a revert moves the note back.
  RunNote edited_then_moved = Entry("n1", "B/A.md", "v0", "v2");
  edited_then_moved.from = "A.md";
  EXPECT_EQ(r.notes[0], edited_then_moved);
  RunNote both = Entry("n2", "C.md", "", "c1");
  both.created = both.trashed = true;
  EXPECT_EQ(r.notes[1], both);
  // Both n1 and n2 count as changed: being trashed as well does not take n2 out.
  EXPECT_EQ(r.Changed(), 2);
  EXPECT_EQ(r.TrashedCount(), 1);
  EXPECT_EQ(r.comments, 1);
  EXPECT_EQ(r.suggestions, 1);
  EXPECT_EQ(r.stripped, (app::Sanitized{2, 1}));
  EXPECT_FALSE(f.log.Get(kConn, "r_2").has_value());
}

TEST(RunLogTest, FileFormSurvivesARestart) {
  Fixture f;
  // A comment adds to a counter but makes no note entry, so the file shows "notes" as null.
  app::Written comment = Kind("n1", "A.md", "comment", "t1");
  ASSERT_TRUE(f.log.Record(kConn, "Claude", "r_1", "", {comment}, true).ok());
  // Compares the whole text, so key order, indentation and the fields left out when empty or zero
  // (label, suggestions, reverted) are part of the stored form.
  EXPECT_EQ(f.File(),
            "[\n {\n  \"id\": \"r_1\",\n  \"conn\": \"0123456789abcdef\",\n  \"client\": "
            "\"Claude\",\n  \"started\": 1750000000000,\n  \"last\": 1750000000000,\n  \"notes\": "
            "null,\n  \"comments\": 1,\n  \"stripped\": {},\n  \"held\": true\n }\n]");
  struct stat st {};
  ASSERT_EQ(::stat((f.folder + "/" + std::string(kConn) + ".json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(f.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  f.now += 10;
  ASSERT_TRUE(f.log.MarkReverted(kConn, "r_1").ok());
  EXPECT_EQ(f.log.MarkReverted(kConn, "r_9").error().Text(), "no such run");
  // A fresh log has nothing cached, so what it returns was read from the file.
  RunLog again(f.folder, f.clock);
  agentdoor::Run r = again.Get(kConn, "r_1").value();
  EXPECT_TRUE(r.held);
  EXPECT_EQ(r.reverted, kT0 + 10);
  ASSERT_TRUE(again.Record(kConn, "Claude", "r_1", "", {Text("n1", "A.md", "", "v1")}, false).ok());
  EXPECT_EQ(again.Get(kConn, "r_1")->reverted, kT0 + 10) << "a later write keeps the revert time";
}

TEST(RunLogTest, KeepsTheNewest200AndListsNewestFirst) {
  Fixture f;
  for (int i = 0; i < 201; ++i) {
    // Each run starts 1 ms after the one before, which gives the order by start a single right
    // answer.
    f.now = kT0 + i;
    ASSERT_TRUE(f.log.Record(kConn, "c", "r_" + std::to_string(i), "", {}, false).ok());
  }
  // Reading back through a new log shows that the file was cut to 200 too: of r_0 to r_200 the
  // oldest, r_0, is gone.
  RunLog again(f.folder, f.clock);
  std::vector<agentdoor::Run> list = again.List(kConn);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front().id, "r_200");
  EXPECT_EQ(list.back().id, "r_1");
}

TEST(RunLogTest, BadFilesReadAsNoRunsAndOddIdsNameNoFile) {
  Fixture f;
  // The log makes its folder only on a save, so the test makes it to plant a broken file.
  ASSERT_TRUE(base::MakeDirs(f.folder, 0700).ok());
  ASSERT_TRUE(
      atomicfile::WriteFile(f.folder + "/" + std::string(kConn) + ".json", "{\"x\":", 0600).ok());
  EXPECT_TRUE(f.log.List(kConn).empty());
  // In turn: a path that climbs out of the folder, upper-case digits, 15 digits instead of 16, and
  // no id.
  for (std::string_view odd : {"../escape", "0123456789ABCDEF", "0123456789abcde", ""}) {
    ASSERT_TRUE(f.log.Record(odd, "c", "r_1", "", {Text("n", "A.md", "", "v")}, false).ok()) << odd;
    EXPECT_EQ(f.log.Get(odd, "r_1")->Changed(), 1) << "kept in memory: " << odd;
  }
  // Where "../escape" would land if it were joined to the folder as it stands.
  EXPECT_FALSE(base::Lstat(f.dir / "settings/escape.json").ok());
  EXPECT_EQ(base::ReadDirNames(f.folder).value().size(), 1u) << "only the unreadable file";
  // Saves a good file over the broken one, so that Forget has a file to remove.
  ASSERT_TRUE(f.log.Record(kConn, "c", "r_1", "", {}, false).ok());
  f.log.Forget(kConn);
  EXPECT_FALSE(base::Lstat(f.folder + "/" + std::string(kConn) + ".json").ok());
  EXPECT_TRUE(f.log.List(kConn).empty());
}

// The hold rule judges the connection, not one run: new labels and parallel runs do not reset it.
TEST(RunLogTest, RecentCountsDistinctNotesOverAllRunsOfTheLastTenMinutes) {
  Fixture f;
  Connection conn;
  for (int i = 0; i < 30; ++i) {
    std::string run = i % 2 ? "r_a" : "r_b";
    // The repeats, i = 24 to 29, give n0 to n5 again. As 24 is even, each falls in the run of its
    // first write, so r_a and r_b hold 12 distinct notes each.
    std::string id = "n" + std::to_string(i % 24);  // 24 distinct notes, some written twice
    ASSERT_TRUE(f.log.Record(kConn, "c", run, "", {Text(id, id + ".md", "", "v")}, false).ok());
  }
  Recent recent = f.log.RecentOf(kConn);
  EXPECT_EQ(recent.changed, 24);
  EXPECT_FALSE(HoldsNext(recent, conn));
  // A third run adds one new note: 24 + 1 reaches the default limit of 25, though no single run
  // comes near it.
  ASSERT_TRUE(f.log.Record(kConn, "c", "r_c", "", {Text("n99", "x.md", "", "v")}, false).ok());
  EXPECT_TRUE(HoldsNext(f.log.RecentOf(kConn), conn)) << "25 distinct notes over three runs";

  // The clock moves by exactly the gap, and a run must be under 600 s old to count.
  f.now += kRunGapMs;
  EXPECT_EQ(f.log.RecentOf(kConn).changed, 0) << "runs 600 s quiet no longer count";

  // A limit of 0 stands for the default. Reaching a limit is enough (25 of 25, 3 of 3), and a
  // connection's own limit may lie above the default, so 30 changed under a limit of 40 is not
  // held.
  struct Case {
    Recent recent;
    int64_t hold_changed, hold_trashed;
    bool held;
  } cases[] = {
      {{24, 4, false}, 0, 0, false}, {{25, 0, false}, 0, 0, true},   {{0, 5, false}, 0, 0, true},
      {{0, 0, true}, 0, 0, true},    {{3, 0, false}, 3, 0, true},    {{2, 0, false}, 3, 0, false},
      {{0, 1, false}, 0, 1, true},   {{30, 0, false}, 40, 0, false},
  };
  for (const Case& c : cases) {
    conn.hold_changed = c.hold_changed;
    conn.hold_trashed = c.hold_trashed;
    EXPECT_EQ(HoldsNext(c.recent, conn), c.held)
        << c.recent.changed << "/" << c.recent.trashed << " limits " << c.hold_changed << "/"
        << c.hold_trashed;
  }
}

}  // namespace
}  // namespace tavry::agentdoor
