// How versions are numbered and grouped into sessions, over lists built by hand, and a note's
// history made by typing through the method table over a real vault folder.
#include "tavry/service/note_versions.h"

#include <gtest/gtest.h>

#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;

// A version with just the fields grouping looks at. The counter gives each one its own hash, which
// Shape needs to find it again; the text is not real hex, and its number depends on how many were
// made earlier, so tests should compare hashes and not spell them out.
NoteVersion At(int64_t time, std::string author = "", std::string via = "", bool props = false) {
  static int n = 0;
  NoteVersion v;
  v.hash = "h" + std::to_string(++n);
  v.time = time;
  v.author = std::move(author);
  v.via = std::move(via);
  v.props = props;
  return v;
}

// The sessions as lists of the indexes of their versions, newest session first.
std::vector<std::vector<int>> Shape(const std::vector<NoteVersion>& in) {
  // Grouping returns copies without their positions, so each is matched back by hash. Three
  // versions that form one session come out as {{2, 1, 0}}, as both the sessions and the versions
  // inside them are newest first.
  std::vector<std::vector<int>> out;
  for (const NoteVersionGroup& g : GroupVersions(in)) {
    out.emplace_back();
    for (const NoteVersion& v : g.versions) {
      for (size_t i = 0; i < in.size(); ++i) {
        if (in[i].hash == v.hash) out.back().push_back(static_cast<int>(i));
      }
    }
  }
  return out;
}

TEST(NoteVersions, SessionsSplitAtGapsAuthorsClientsAndPropertyEdits) {
  constexpr int64_t kMin = 60'000;
  struct Case {
    const char* name;
    std::vector<NoteVersion> versions;
    std::vector<std::vector<int>> want;
  };
  // A time of 0 means that none is known, so the cases start at 1 ms. The pair at the limit pins
  // it from both sides: 600,000 ms joins and 600,001 splits.
  const std::vector<Case> cases = {
      {"nine-minute gaps chain", {At(0 + 1), At(9 * kMin + 1), At(18 * kMin + 1)}, {{2, 1, 0}}},
      {"exactly ten minutes joins", {At(1), At(1 + kSessionGapMs)}, {{1, 0}}},
      {"a millisecond more splits", {At(1), At(1 + kSessionGapMs + 1)}, {{1}, {0}}},
      {"a negative gap joins", {At(5000), At(1000)}, {{1, 0}}},
      {"no time stands alone", {At(1), At(0), At(2)}, {{2}, {1}, {0}}},
      {"another author", {At(1, "a"), At(2, "b"), At(3, "b")}, {{2, 1}, {0}}},
      {"an agent after the person", {At(1, "a"), At(2, "a", "cli")}, {{1}, {0}}},
      {"properties between body edits",
       {At(1, "a"), At(2, "a", "", true), At(3, "a")},
       {{2}, {1}, {0}}},
      {"two unsigned versions", {At(1), At(2)}, {{1, 0}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(c.versions), c.want) << c.name;

  // The name and the self mark are set on the first version alone, so finding them on the session
  // shows that it is described by its oldest version, while its hash must come from the second,
  // the newest.
  std::vector<NoteVersion> three = {At(10, "a"), At(20, "a"), At(30, "b", "cli", true)};
  three[0].author_name = "Ann";
  three[0].is_self = true;
  std::vector<NoteVersionGroup> g = GroupVersions(three);
  // Newest first: g[0] holds the version at 30 and g[1] those at 10 and 20.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].session, 2);
  EXPECT_EQ(g[0].via, "cli");
  EXPECT_TRUE(g[0].props);
  EXPECT_EQ(g[1].session, 1);
  EXPECT_EQ(g[1].from, 10);
  EXPECT_EQ(g[1].to, 20);
  EXPECT_EQ(g[1].hash, three[1].hash);
  EXPECT_EQ(g[1].author_name, "Ann");
  EXPECT_TRUE(g[1].is_self);
}

TEST(NoteVersions, NumbersPrevAndAuthorsOnlyForSigners) {
  std::vector<vsync::Version> in(3);
  // First bytes 1, 2 and 3 keep the hashes apart and make the first read "01" followed by 62
  // zeros.
  for (size_t i = 0; i < in.size(); ++i) in[i].hash[0] = static_cast<uint8_t>(i + 1);
  in[1].is_signed = true;
  // The last of the user id's 16 bytes, so in hex the id is 30 zeros and "07".
  in[1].user[15] = 7;
  in[1].prov.client = "cli";
  in[1].prov.run = "r1";
  in[2].user[15] = 7;  // carries a user but no verified signer
  in[2].summary = "props";
  const std::string id = std::string(30, '0') + "07";
  std::vector<NoteVersion> out = NumberVersions(in, {{id, "Ann"}}, id);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].version, 1);
  EXPECT_EQ(out[0].prev, "");
  EXPECT_EQ(out[0].hash, "01" + std::string(62, '0'));
  EXPECT_EQ(out[2].prev, out[1].hash);
  EXPECT_EQ(out[1].author, id);
  EXPECT_EQ(out[1].author_name, "Ann");
  EXPECT_TRUE(out[1].is_self);
  EXPECT_EQ(out[1].via, "cli");
  EXPECT_EQ(out[1].run, "r1");
  EXPECT_EQ(out[2].author, "");
  EXPECT_FALSE(out[2].is_self);
  EXPECT_TRUE(out[2].props);
  EXPECT_FALSE(NumberVersions(in, {}, "")[1].is_self) << "no member is this person";

  // Upper-case digits are accepted. Of the bad texts, 66 digits would decode to 33 whole bytes, so
  // the length has to be checked as well as the digits, and 64 letters "g" have the right length
  // but are not hex.
  EXPECT_TRUE(ParseVersionHex(std::string(64, 'A')));
  for (const std::string& bad :
       {std::string(63, 'a'), std::string(66, 'a'), std::string(64, 'g')}) {
    EXPECT_FALSE(ParseVersionHex(bad)) << bad;
  }
}

using HistoryTest = testing::MethodTableTest;

TEST_F(HistoryTest, VersionsTypedThroughTheServiceReadBackAsPushed) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  Json doc = Ok("OpenDoc", {"Plan.md"});
  std::vector<std::string> typed = {"# Plan\n\none\n", "# Plan\n\none\ntwo\n"};
  std::string version = doc["version"];
  // Each push names the version the previous one returned as its base, so the edits form a chain.
  for (const std::string& text : typed) {
    version = Ok("PushEdit", {doc["handle"], version, text, -1, -1})["version"];
  }
  Json sessions = Ok("NoteHistory", {"Plan.md"});
  // The pushes follow at once on each other, so they share one session with the text the note was
  // opened with. That makes at least three versions, newest first: index 0 is the second text
  // typed and index 1 the first.
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  Json versions = sessions[0]["versions"];
  ASSERT_GE(versions.size(), 3u) << sessions.dump();
  EXPECT_EQ(versions[0]["hash"], sessions[0]["hash"]);
  EXPECT_EQ(versions[0]["prev"], versions[1]["hash"]);
  EXPECT_EQ(Ok("NoteVersionBody", {"Plan.md", versions[0]["hash"]}), typed[1]);
  EXPECT_EQ(Ok("NoteVersionBody", {"Plan.md", versions[1]["hash"]}), typed[0]);
  // A path without a note answers empty text, while a hash one digit short is an error.
  EXPECT_EQ(Ok("NoteVersionBody", {"None.md", versions[0]["hash"]}), "");
  EXPECT_FALSE(Ok("HistoryIsElsewhere", {"Plan.md"}).get<bool>());
  EXPECT_EQ(Call("NoteVersionBody", {"Plan.md", std::string(63, 'a')}).error().Text(),
            "invalid version id");

  // The same history is reached by the note's id instead of its path, and the same hash must give
  // the same text.
  const std::string id = Ok("NoteIdentity", {"Plan.md"});
  EXPECT_EQ(Ok("SharedNoteHistory", {id}).size(), 1u);
  EXPECT_EQ(Ok("SharedVersionBody", {id, versions[1]["hash"]}), typed[0]);
  struct Case {
    const char* method;
    Json args;
    std::string want;
  };
  // In the first case both the id and the version are unusable, and the error names the id, so the
  // id is checked first. The last case has a good id, but the note is not shared.
  const std::vector<Case> refused = {
      {"SharedVersionBody",
       {std::string(30, 'a'), ""},
       "not a note id: \"" + std::string(30, 'a') + "\""},
      {"SharedVersionBody", {id, "xyz"}, "not a version: \"xyz\""},
      {"SharedNoteHistory", {"zz"}, "not a note id: \"zz\""},
      {"RestoreSharedVersion", {id, "old"}, "reconcile: not a note shared with this vault"},
  };
  for (const Case& c : refused) {
    auto r = Call(c.method, c.args);
    ASSERT_FALSE(r.ok()) << c.method;
    EXPECT_EQ(r.error().Text(), c.want);
  }

  // Creating and renaming give at least two events, and the newest comes first, so the rename
  // leads with its new path and the old one in "from".
  Ok("CreateFolder", {"", "Work"});
  Ok("RenameFolder", {"Work", "Job"});
  Json events = Ok("FolderHistory", {""});
  ASSERT_GE(events.size(), 2u) << events.dump();
  EXPECT_EQ(events[0]["path"], "Job") << events.dump();
  EXPECT_EQ(events[0]["from"], "Work");
}

// Without history, lookups by path answer empty, even for a hash that would otherwise be refused.
// Reading a shared version is an error instead, and "x" and "y" are no valid ids either, so the
// missing sync is reported before the arguments are judged.
TEST_F(HistoryTest, WithoutTheHistoryLayerNothingIsListed) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"a.md", "a\n"}}));
  EXPECT_EQ(Ok("NoteHistory", {"a.md"}), Json::array());
  EXPECT_EQ(Ok("NoteVersionBody", {"a.md", "not even hex"}), "");
  EXPECT_EQ(Ok("FolderHistory", {""}), Json::array());
  EXPECT_FALSE(Ok("SharedHistoryIsElsewhere", {std::string(32, 'a')}).get<bool>());
  EXPECT_EQ(Call("SharedVersionBody", {"x", "y"}).error().Text(), "device sync is not available");
}

}  // namespace
}  // namespace tavry
