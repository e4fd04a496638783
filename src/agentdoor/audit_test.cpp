/*
 * Tests the audit log against real files in a temporary folder: the text of a line, the hash chain
 * over midnight, Close and restart, pruning, and how a new Audit picks the chain up from disk or
 * begins it anew. Time comes from the settable clock in Clocked, so a test moves to another day by
 * assigning `now`. Lines and CheckChain read the stored files back, so the chain is judged by the
 * bytes on disk and not by the state of the Audit object.
 */
#include "agentdoor/audit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

#include "agentdoor/test_dir_test_util.h"
#include "base/fs.h"
#include "base/time_layout.h"

namespace tavry::agentdoor {
namespace {

int64_t At(const char* rfc3339) { return base::ParseTime(base::kRFC3339, rfc3339).value(); }

// A file that cannot be opened gives no lines, so it shows up as a wrong count, not as an error. A
// carriage return before the newline stays in the line.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Walks every file in name order and checks each line's "prev" against the hash of the bytes of
// the line before it, as stored; answers the number of lines, or -1 at the first break.
int CheckChain(const std::string& dir) {
  // Starts empty, so the first line of the first file must have an empty "prev". A folder whose
  // first remaining line links to a pruned one would answer -1.
  std::string prev;
  int n = 0;
  // Name order is time order only because the names are dates written year first.
  std::vector<std::string> names = base::ReadDirNames(dir).value();
  for (const std::string& name : names) {
    for (const std::string& line : Lines(dir + "/" + name)) {
      // Text that is no JSON, or a line without "prev", throws here and fails the test instead of
      // answering -1.
      if (nlohmann::json::parse(line).at("prev").get<std::string>() != prev) return -1;
      prev = AuditLineHash(line);
      ++n;
    }
  }
  return n;
}

// Leaves `time` at 0, so Write stamps it from the clock, and leaves run, notes and threads empty,
// so the line has no such keys.
AuditEntry Call(std::string tool) {
  AuditEntry e;
  e.conn = "c1";
  e.client = "Claude";
  e.door = "mcp";
  e.tool = std::move(tool);
  e.result = "ok";
  return e;
}

// The clock captures `this`, so a Clocked must outlive the Audit it is given to: declare it first.
// `dir` is only a path here; the folder appears with the first Write or when a test makes it.
struct Clocked {
  TempDir tmp;
  std::string dir = tmp / "agents-audit";
  std::atomic<int64_t> now{0};
  Audit::Clock Clock() {
    return [this] { return now.load(); };
  }
};

TEST(AuditTest, LinesAreCompactInTheirKeyOrder) {
  AuditEntry e = Call("search");
  e.time = 5;
  e.prev = "ignored";
  // The one-argument form keeps the entry's own time and prev. "chars" is written even at 0, while
  // the empty run, notes and threads leave no key.
  EXPECT_EQ(EncodeAuditLine(e),
            R"({"t":5,"conn":"c1","client":"Claude","door":"mcp","tool":"search","chars":0,)"
            R"("result":"ok","prev":"ignored"})");
  e.run = "r";
  e.notes = {"n1", "n2"};
  e.threads = {"t1"};
  e.chars = 12;
  EXPECT_EQ(EncodeAuditLine(e),
            R"({"t":5,"conn":"c1","client":"Claude","run":"r","door":"mcp","tool":"search",)"
            R"("notes":["n1","n2"],"chars":12,"result":"ok","threads":["t1"],"prev":"ignored"})");
}

TEST(AuditTest, ChainRunsAcrossMidnightAndRestarts) {
  Clocked c;
  // 100 ms before midnight UTC; the next write comes 200 ms later and must land in another file.
  c.now = At("2025-06-01T23:59:59.900Z");
  {
    Audit audit(c.dir, c.Clock());
    AuditEntry first = Call("search");
    first.prev = "made up by the caller";
    ASSERT_TRUE(audit.Write(first).ok());
    c.now = At("2025-06-02T00:00:00.100Z");
    AuditEntry other_day = Call("read_note");
    // A time that is already set is kept as "t" but does not choose the file: this line, dated 1
    // May, goes to 2025-06-02.jsonl by the clock.
    other_day.time = At("2025-05-01T00:00:00Z");
    ASSERT_TRUE(audit.Write(other_day).ok());
    ASSERT_TRUE(audit.Close().ok());
    ASSERT_TRUE(audit.Write(Call("list_notes")).ok()) << "a write after Close opens the file again";
  }
  {
    // This object has no hash in memory, so it has to take the chain up from the last line on
    // disk. The clock has not moved, so it appends to the second day's file.
    Audit restarted(c.dir, c.Clock());  // same day, a new process
    ASSERT_TRUE(restarted.Write(Call("ask")).ok());
  }
  auto day1 = Lines(c.dir + "/2025-06-01.jsonl");
  auto day2 = Lines(c.dir + "/2025-06-02.jsonl");
  ASSERT_EQ(day1.size(), 1u);
  ASSERT_EQ(day2.size(), 3u);
  // The first line of a new log has nothing before it, so its "prev" is empty and the caller's
  // made-up value is gone.
  EXPECT_EQ(nlohmann::json::parse(day1[0]).at("prev"), "");
  EXPECT_EQ(nlohmann::json::parse(day2[0]).at("t"), At("2025-05-01T00:00:00Z"));
  // One line on the first day and three on the second, all linked.
  EXPECT_EQ(CheckChain(c.dir), 4);
  EXPECT_EQ(base::Lstat(c.dir).value().st_mode & 0777, 0700u);
  EXPECT_EQ(base::Lstat(c.dir + "/2025-06-02.jsonl").value().st_mode & 0777, 0600u);

  // An altered line breaks the chain at the line after it.
  std::string text = base::ReadFile(c.dir + "/2025-06-02.jsonl").value();
  // Nine bytes replace nine, and the line stays valid JSON, so only the hash can show the change.
  // The altered line is the first of its day; the mismatch is found at the second.
  text.replace(text.find("read_note"), 9, "read_nota");
  // The temporary stream closes at the end of the statement, so the new text is on disk before
  // CheckChain reads it.
  std::ofstream(c.dir + "/2025-06-02.jsonl", std::ios::trunc) << text;
  EXPECT_EQ(CheckChain(c.dir), -1);
}

TEST(AuditTest, FirstWriteOfTheFirstOfJunePrunesBeforeTheThirdOfMarch) {
  Clocked c;
  ASSERT_TRUE(base::MakeDirs(c.dir, 0700).ok());
  for (const char* name : {"2025-03-02.jsonl", "2025-03-03.jsonl", "2025-05-31.jsonl"}) {
    std::ofstream(c.dir + "/" + name) << "{\"prev\":\"\"}\n";
  }
  // A name beginning with a letter sorts after every date: never pruned, and the chain's newest.
  std::ofstream(c.dir + "/archive.jsonl") << "{\"prev\":\"x\"}\r\n\n";
  c.now = At("2025-06-01T08:00:00Z");
  Audit audit(c.dir, c.Clock());
  // The first Write of a new Audit counts as a move to a new day, so it prunes too. Counting 90
  // days back from 1 June passes 31 days of May, 30 of April and 29 of March, which gives 3 March:
  // that file stays and the one of 2 March goes.
  ASSERT_TRUE(audit.Write(Call("search")).ok());
  EXPECT_FALSE(base::Lstat(c.dir + "/2025-03-02.jsonl").ok());
  EXPECT_TRUE(base::Lstat(c.dir + "/2025-03-03.jsonl").ok());
  EXPECT_TRUE(base::Lstat(c.dir + "/archive.jsonl").ok());
  auto lines = Lines(c.dir + "/2025-06-01.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  // The hash is of the line alone: the empty line at the end is passed over and the carriage
  // return is dropped.
  EXPECT_EQ(nlohmann::json::parse(lines[0]).at("prev"), AuditLineHash("{\"prev\":\"x\"}"));
}

TEST(AuditTest, AnOverlongLastLineStartsANewChain) {
  Clocked c;
  ASSERT_TRUE(base::MakeDirs(c.dir, 0700).ok());
  // One byte over the limit, so the line cannot be read back as the chain's last.
  std::ofstream(c.dir + "/2025-06-01.jsonl") << std::string(kAuditMaxLine + 1, 'a') << "\n";
  EXPECT_FALSE(LastAuditLine(c.dir + "/2025-06-01.jsonl").ok());
  c.now = At("2025-06-01T08:00:00Z");
  Audit audit(c.dir, c.Clock());
  // LastAuditLine fails on this file, yet the entry is still written; it only loses its link to
  // what came before.
  ASSERT_TRUE(audit.Write(Call("search")).ok());
  auto lines = Lines(c.dir + "/2025-06-01.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[1]).at("prev"), "");
}

TEST(AuditTest, AFolderThatCannotBeMadeFailsTheWrite) {
  Clocked c;
  std::ofstream(c.dir) << "a file in the folder's place";
  // The constructor touches nothing on disk, so the failure first shows in Write.
  Audit audit(c.dir, c.Clock());
  EXPECT_FALSE(audit.Write(Call("search")).ok());
}

}  // namespace
}  // namespace tavry::agentdoor
