/*
 * Checks the tool table, and the helpers that read arguments and word answers, without any vault
 * behind them. Role filtering is tested by cutting expected lists out of the full table by
 * position. The texts and schemas are compared with a golden file found relative to the working
 * directory. The remaining tests feed values and errors straight to the helpers and compare exact
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "agentdoor/args.h"
#include "agentdoor/tool.h"
#include "agentdoor/write_tools.h"

namespace tavry::agentdoor {
namespace {

std::vector<std::string> Names(const std::vector<const Tool*>& tools) {
  std::vector<std::string> out;
  for (const Tool* t : tools) out.push_back(t->name);
  return out;
}

// Gives the folders ids that differ in their first byte, 0, 1, 2 and so on, so that no role
// overwrites another in the map.
app::Grant GrantOf(std::vector<std::string> roles, bool trash) {
  app::Grant g;
  uint8_t n = 0;
  for (std::string& role : roles) {
    app::FolderID id{};
    id[0] = n++;
    g.folders[id] = std::move(role);
  }
  g.trash = trash;
  return g;
}

TEST(ToolTableTest, GrantsReachTheToolsOfTheirBestRoleInTableOrder) {
  std::vector<std::string> all = Names(ToolsAt("owner", true));
  ASSERT_EQ(all.size(), 18u);
  std::vector<std::string> table;
  for (const Tool& t : Tools()) table.push_back(t.name);
  EXPECT_EQ(all, table);

  // Drops trash_note, the last entry. The next line keeps the first ten: seven read tools and the
  // three that a commenter may use.
  std::vector<std::string> no_trash(all.begin(), all.end() - 1);
  std::vector<std::string> commenter(all.begin(), all.begin() + 10);
  struct Case {
    const char* name;
    app::Grant grant;
    std::vector<std::string> want;
  };
  // Reader and writer appear in both orders, so taking the first or the last folder's role instead
  // of the best one would fail a case.
  const Case cases[] = {
      {"reader and writer", GrantOf({"reader", "writer"}, false), no_trash},
      {"reader and writer, trash", GrantOf({"writer", "reader"}, true), all},
      {"best role commenter", GrantOf({"reader", "commenter"}, true), commenter},
      {"owner is as writer", GrantOf({"owner"}, false), no_trash},
      {"only names outside the ladder", GrantOf({"boss", "Writer", ""}, true), {}},
      {"no folders", GrantOf({}, true), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(ToolsFor(c.grant)), c.want) << c.name;
  // Pins the cut by name, so that a reordered table shows up here and not only as a wrong list.
  EXPECT_EQ(commenter.back(), "proposal_status");
  EXPECT_EQ(Names(ToolsAt("owner", false)), no_trash) << "never trash with the flag off";
  EXPECT_TRUE(ToolsAt("", true).empty());
}

// The whole table against a golden file, so that any changed text or schema shows.
TEST(ToolTableTest, TableMatchesItsGoldenFile) {
  std::string got = TableJson().dump(2);
  if (std::getenv("TAVRY_AGENTDOOR_WRITE_GOLDEN") != nullptr) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read back below. A run that writes the golden file compares it with itself.
    std::ofstream("testdata/tools.json") << got << "\n";
  }
  std::ifstream golden("testdata/tools.json");
  ASSERT_TRUE(golden);
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(got + "\n", want.str());
  const Tool* read = FindTool("read_note");
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read->description.find("8000 characters at a time"), std::string::npos);
  // One edits schema in all three places.
  const Json& edits = (*FindTool("edit_note")->schema)["properties"]["edits"];
  // Compares the parsed JSON, so a difference in wording counts as much as one in structure.
  EXPECT_EQ((*FindTool("propose_edit")->schema)["properties"]["edits"], edits);
  EXPECT_EQ(
      (*FindTool("propose_edit")->schema)["properties"]["changes"]["items"]["properties"]["edits"],
      edits);
}

TEST(ToolTableTest, NumReadsIntegersFromNumbersAndTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Args value;
    int64_t want;
  };
  // Fractions are cut toward zero, so -3.5 gives -3. Text is read as far as it forms a number,
  // with a sign, a base prefix or single underscores allowed: "017" is octal, 1 * 8 + 7 = 15. The
  // double 9223372036854775808.0 is 2^63, one more than int64_t can hold, and falls back to the
  // default.
  const Case cases[] = {
      {7, 7},
      {"7", 7},
      {"letters", -1},
      {7.9, 7},
      {-3.5, -3},
      {true, -1},
      {nullptr, -1},
      {Args::array({1}), -1},
      {Args::object(), -1},
      {"  +12 apples", 12},
      {"-0x10", -16},
      {"0b101", 5},
      {"0o17", 15},
      {"017", 15},
      {"0", 0},
      {"0x", -1},
      {"1_000", 1000},
      {"1__0", -1},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffffff", -1},  // overflows: the default, not a truncation
      {1e300, -1},
      {-1e300, -1},
      {9223372036854775808.0, -1},
      {nan, -1},
      {inf, -1},
      {uint64_t{18446744073709551615u}, -1},
  };
  for (const Case& c : cases) {
    // The default is -1, a value that no case expects as a real reading, so a fallback cannot pass
    // for a number.
    EXPECT_EQ(Num(Args{{"limit", c.value}}, "limit", -1), c.want) << c.value.dump();
  }
  EXPECT_EQ(Num(Args::object(), "limit", 10), 10);
  EXPECT_EQ(Num(Args("not an object"), "limit", 10), 10);
}

TEST(ToolTableTest, EditsReadAListOfObjects) {
  // A missing list and a null one both read as no edits; only a value of the wrong shape is an
  // error.
  EXPECT_TRUE(Edits(Args::object(), "edits")->empty());
  EXPECT_TRUE(Edits(Args{{"edits", nullptr}}, "edits")->empty());
  for (const Args& bad : {Args{{"edits", Args::object()}}, Args{{"edits", Args::array({"x"})}},
                          Args{{"edits", "old"}}}) {
    auto edits = Edits(bad, "edits");
    ASSERT_FALSE(edits.ok()) << bad.dump();
    EXPECT_EQ(edits.error().Text(), "edits must be a list of {old, new}");
  }
  // A member that is missing or not a string reads as empty instead of failing the list, as with
  // "new":3 here.
  auto edits =
      Edits(Args::parse(R"({"edits":[{"new":"b"},{"old":"a","new":3},{"old":" a "}]})"), "edits");
  ASSERT_TRUE(edits.ok());
  ASSERT_EQ(edits->size(), 3u);
  EXPECT_EQ((*edits)[0].old_text, "");
  EXPECT_EQ((*edits)[0].new_text, "b");
  EXPECT_EQ((*edits)[1].new_text, "");
  EXPECT_EQ((*edits)[2].old_text, " a ") << "taken as given";
}

TEST(ToolTableTest, WriteErrWordsFailuresInItsOrder) {
  struct Case {
    base::Error err;
    std::string want;
  };
  // The wrapped case loses its "x: " prefix, because the error is recognised beneath the wrapping
  // and worded afresh. An error of no known kind keeps its own text.
  const Case cases[] = {
      {app::StaleError::Make("v7", "body"),
       "the note changed since that version; it is now at version v7: read it again"},
      {base::Error::Wrap("x: ", app::ExistsError::Make("Inbox/A.md", "ab12")),
       "a note of that name exists: Inbox/A.md (id ab12); edit it, or choose another title"},
      {app::ExistsError::Make("", ""), "a note of that name exists there; choose another title"},
      {app::ErrTemplatesFolder, "the templates folder is not written by agents"},
      {app::ErrNotPermitted, "this connection may not do that here"},
      {app::ErrNoSuchNote, ErrNotFound.Text()},
      {base::Error::New("other"), "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteErr(c.err).Text(), c.want);
  EXPECT_TRUE(WriteErr(app::ErrNoSuchNote) == ErrNotFound) << "the one shared value";
  // A refusal to read is worded as a missing note, so the answer does not reveal that the note
  // exists.
  EXPECT_TRUE(Absent(base::Error::Wrap("reading: ", app::ErrNotPermitted)) == ErrNotFound);
}

TEST(ToolTableTest, BatchIdsAndWriteAnswers) {
  auto id = NewBatchID();
  ASSERT_TRUE(id.ok());
  // The two characters of "b_" and 16 hexadecimal digits.
  EXPECT_EQ(id->size(), 18u);
  EXPECT_EQ(id->substr(0, 2), "b_");
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef", 2), std::string::npos);

  app::Written w;
  w.id = "n";
  w.path = "Inbox/A.md";
  // An empty version and a false unchanged are left out of the answer. Below, one non-zero count
  // is enough to bring in "removed" with both of its counts.
  EXPECT_EQ(WriteAnswer(w).dump(), R"({"id":"n","path":"Inbox/A.md"})");
  w.version = "v2";
  w.unchanged = true;
  w.sanitized.resources = 2;
  EXPECT_EQ(WriteAnswer(w).dump(),
            R"({"id":"n","path":"Inbox/A.md","version":"v2","unchanged":"the note already says )"
            R"(this; nothing was written","removed":{"hiddenCharacters":0,)"
            R"("remoteResourcesMadeLinks":2}})");
}

}  // namespace
}  // namespace tavry::agentdoor
