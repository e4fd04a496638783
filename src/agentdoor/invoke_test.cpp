// Invoke: the hold rule judged over the whole connection, writes of one connection serialised
// around it, and one audit line per call with its outcome word.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "agentdoor/door_fixture_test_util.h"
#include "base/fs.h"

namespace tavry::agentdoor {
namespace {

class Invoke : public DoorTest {
 protected:
  // Pads to two digits: WorkNote(7) is "Work/N07".
  std::string WorkNote(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Work/N%02d", i);
    return name;
  }
  // Calls the server directly, with no HTTP or schema check in between. Who runs on every call, so
  // a change to the stored connection counts from the next one.
  Answer Append(const std::string& token, int i, std::string label = "",
                std::string text = "more") {
    return door_->server.Invoke("mcp", label, "append_to_note",
                                {{"note", WorkNote(i)}, {"text", text}}, Who(*door_, token));
  }
  // Looks for the default text of Append, so a note appended with other text, such as "again",
  // does not count as landed.
  bool Landed(int i) { return vault_.Disk(WorkNote(i) + ".md").find("more") != std::string::npos; }
  // The raw lines of every audit file, in the order of the file names, since a directory listing
  // promises no order. A folder that can't be read gives an empty list.
  std::vector<std::string> AuditText() {
    std::vector<std::string> out;
    auto names = base::ReadDirNames(dir_ / "agents-audit");
    if (!names.ok()) return out;
    std::sort(names->begin(), names->end());
    for (const std::string& n : *names) {
      std::ifstream in(dir_ / ("agents-audit/" + n));
      for (std::string line; std::getline(in, line);) out.push_back(line);
    }
    return out;
  }
  std::vector<Json> AuditLines() {
    std::vector<Json> out;
    for (const std::string& line : AuditText()) out.push_back(Json::parse(line));
    return out;
  }
};

// Notes 0 to 24 are 25 distinct notes and land; note 25 is the 26th. A held append still succeeds,
// with "held" true in its answer and the file left untouched.
TEST_F(Invoke, TheTwentySixthDistinctNoteIsHeld) {
  std::string token = Token({{{"Work", "writer"}}});
  for (int i = 0; i < 25; ++i) {
    auto a = Append(token, i);
    ASSERT_TRUE(a.ok()) << a.error().Text();
    EXPECT_FALSE(a->contains("held"));
  }
  auto held = Append(token, 25);
  ASSERT_TRUE(held.ok()) << held.error().Text();
  EXPECT_EQ((*held)["held"], true) << *held;
  EXPECT_FALSE(Landed(25));
  // The same notes again are held too: the connection stays held while its runs are recent.
  EXPECT_EQ((*Append(token, 0, "", "again"))["held"], true);
  auto create = door_->server.Invoke("mcp", "", "create_note",
                                     {{"folder", "Work"}, {"title", "New"}}, Who(*door_, token));
  // Unlike a held append, a create_note during the hold comes back as an error.
  ASSERT_FALSE(create.ok());
  EXPECT_NE(create.error().Text().find("create note"), std::string::npos);
  // Reads are never held.
  EXPECT_TRUE(
      door_->server.Invoke("mcp", "", "read_note", {{"note", WorkNote(30)}}, Who(*door_, token))
          .ok());
}

// Each label gets 15 of the 30 notes, so a count kept per label would never reach 25. Counted over
// the connection, notes 25 to 29 are held.
TEST_F(Invoke, NewLabelsDoNotEscapeTheHold) {
  std::string token = Token({{{"Work", "writer"}}});
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Append(token, i, i % 2 ? "b" : "a").ok());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(Landed(i), i < 25) << i;
}

// Which 25 of the 40 notes land depends on the threads' timing, so only their number is checked.
// Judging two writes on the same recent list could let more through.
TEST_F(Invoke, ParallelWritesAreJudgedOneAfterAnother) {
  std::string token = Token({{{"Work", "writer"}}});
  std::atomic<int> failed{0};
  {
    // The jthreads join as the block closes, so every write is over before the counts are read.
    std::vector<std::jthread> writers;
    for (int i = 0; i < 40; ++i) {
      writers.emplace_back([&, i] {
        if (!Append(token, i, "w" + std::to_string(i)).ok()) ++failed;
      });
    }
  }
  EXPECT_EQ(failed, 0);
  int landed = 0;
  for (int i = 0; i < 40; ++i) landed += Landed(i) ? 1 : 0;
  EXPECT_EQ(landed, 25);
}

// The 3 in the grant takes the place of 25: notes 0, 1 and 2 land, 3 and 4 are held, and all five
// calls succeed.
TEST_F(Invoke, TheConnectionsOwnLimit) {
  std::string token = Token({{{"Work", "writer"}}, false, 3});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Append(token, i).ok());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Landed(i), i < 3) << i;
}

// Six calls are made before the first look at the audit, but five lines are expected, because
// "no_tool" fails before an entry is begun. The outcomes are compared in call order.
TEST_F(Invoke, EveryCallOfAKnownToolIsAuditedWithItsOutcome) {
  std::string reader = Token({{{"Work", "reader"}}}, "Reader");
  std::string paused = Token({{{"Work", "reader"}}}, "Paused");
  ASSERT_TRUE(
      door_->store->Update(Who(*door_, paused).conn.id, [](Connection& c) { c.paused = true; })
          .ok());
  auto call = [&](const std::string& token, const std::string& tool, Json args) {
    return door_->server.Invoke("http", "", tool, std::move(args), Who(*door_, token));
  };
  EXPECT_TRUE(call(reader, "read_note", {{"note", "Work/N01"}}).ok());
  EXPECT_FALSE(call(reader, "read_note", {{"note", "Private/A"}}).ok());
  EXPECT_FALSE(call(reader, "append_to_note", {{"note", "Work/N01"}, {"text", "x"}}).ok());
  EXPECT_FALSE(call(paused, "read_note", {{"note", "Work/N01"}}).ok());
  EXPECT_FALSE(call(reader, "no_tool", {}).ok());
  backend_.SetOpen(false);
  auto closed = call(reader, "read_note", {{"note", "Work/N01"}});
  ASSERT_FALSE(closed.ok());
  // The backend's own error passes through Invoke unchanged, so callers can still test for its
  // kind.
  EXPECT_TRUE(base::Is(closed.error(), ErrVaultClosed));
  backend_.SetOpen(true);

  std::vector<Json> lines = AuditLines();
  std::vector<std::string> outcomes;
  for (const Json& l : lines) outcomes.push_back(l["result"]);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "not-found", "not-permitted", "closed",
                                                "vault-closed"}));
  EXPECT_EQ(lines[0]["door"], "http");
  EXPECT_EQ(lines[0]["client"], "Reader");
  EXPECT_EQ(lines[0]["tool"], "read_note");
  EXPECT_FALSE(lines[0]["notes"].empty());

  // A door made again over the same folders goes on with the chain.
  door_.reset();
  // The old door is gone before the new one opens the same folders. `call` captures by reference
  // and so uses the new door, and the reader's token still works there.
  door_ = std::make_unique<DoorParts>(dir_.path(), backend_);
  EXPECT_TRUE(call(reader, "read_note", {{"note", "Work/N02"}}).ok());
  lines = AuditLines();
  ASSERT_EQ(lines.size(), 6u);
  // The hash is taken over the raw text of the fifth line, not over JSON parsed and written again,
  // which could differ in its bytes.
  EXPECT_EQ(lines[5]["prev"], AuditLineHash(AuditText()[4]));
}

}  // namespace
}  // namespace tavry::agentdoor
