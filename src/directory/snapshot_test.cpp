// Validate's checks in their order and the order it leaves; directory keys; the JSON keys.
#include "directory/snapshot.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "base/quote.h"

namespace tavry::directory {
namespace {

Person P(std::string id, std::string login = "") {
  return {std::move(id), std::move(login), "", "", true};
}

TEST(SnapshotTest, ValidateRefusesInOrder) {
  struct Case {
    const char* name;
    Snapshot snap;
    std::string want;  // after "invalid directory snapshot: "
  } cases[] = {
      {"no provider", {"", {P("a")}, {}}, "no provider"},
      {"a person without id",
       {"csv", {P("a"), P("", "jdoe")}, {}},
       "a person with no id (login \"jdoe\")"},
      {"the first repeat in the people's order",
       {"csv", {P("b"), P("a"), P("c"), P("a"), P("b")}, {}},
       "person id \"a\" listed twice"},
      {"an empty id before a repeat",
       {"csv", {P("a"), P(""), P("a")}, {}},
       "a person with no id (login \"\")"},
      {"a people fault before any group fault",
       {"csv", {P("a"), P("a")}, {{"", "G", {}}}},
       "person id \"a\" listed twice"},
      {"a group without id",
       {"csv", {P("a")}, {{"g", "G", {"a"}}, {"", "Nameless", {}}}},
       "a group with no id (name \"Nameless\")"},
      {"a repeated group",
       {"csv", {P("a")}, {{"g", "G", {}}, {"g", "H", {}}}},
       "group id \"g\" listed twice"},
      {"an unknown member, checked group by group",
       {"csv", {P("a")}, {{"g", "G", {"a", "zed"}}, {"g", "again", {}}}},
       "group \"g\" names unknown person \"zed\""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot before = c.snap;
    base::Result<void> got = Validate(c.snap);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidSnapshot));
    EXPECT_EQ(got.error().Text(), "invalid directory snapshot: " + c.want);
    EXPECT_EQ(c.snap, before);
  }
}

TEST(SnapshotTest, ValidateOrdersByBytes) {
  Snapshot snap{"nextcloud",
                {P("b"), P("\xC3\xA9"), P("B"), P("a")},
                {{"y", "Y", {"b", "a", "b", "a"}}, {"x", "X", {}}, {"Z", "z", {"\xC3\xA9", "B"}}}};
  ASSERT_TRUE(Validate(snap).ok());
  Snapshot want{"nextcloud",
                {P("B"), P("a"), P("b"), P("\xC3\xA9")},
                {{"Z", "z", {"B", "\xC3\xA9"}}, {"x", "X", {}}, {"y", "Y", {"a", "b"}}}};
  EXPECT_EQ(snap, want);
  Snapshot again = snap;
  ASSERT_TRUE(Validate(again).ok());
  EXPECT_EQ(again, want);
}

// Ids that share their first 8 bytes, or differ only by a trailing NUL, sort and are found as
// texts.
TEST(SnapshotTest, ValidateOrdersIdsSharingTheirFirstBytes) {
  const std::string nul("a\0", 2);
  Snapshot snap{
      "csv",
      {P("person-0002"), P(nul), P("person-00010"), P("a"), P("person-0"), P("person-0001")},
      {{"g", "G", {"person-0001", nul, "person-0002", "a", "person-0001"}}}};
  ASSERT_TRUE(Validate(snap).ok());
  std::vector<std::string> ids;
  for (const Person& p : snap.people) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", nul, "person-0", "person-0001", "person-00010",
                                           "person-0002"}));
  EXPECT_EQ(snap.groups[0].members,
            (std::vector<std::string>{"a", nul, "person-0001", "person-0002"}));

  for (std::string unknown :
       {std::string("person-0003"), std::string("person-000"), std::string("a\0\0", 3)}) {
    Snapshot bad{"csv", {P("a"), P(nul), P("person-0001")}, {{"g", "G", {"a", unknown}}}};
    base::Result<void> got = Validate(bad);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "invalid directory snapshot: group \"g\" names unknown person " +
                                      base::Quote(unknown));
  }
  Snapshot twice{"csv", {P("person-0001"), P("person-0002"), P("person-0001")}, {}};
  EXPECT_EQ(Validate(twice).error().Text(),
            "invalid directory snapshot: person id \"person-0001\" listed twice");
}

TEST(SnapshotTest, Keys) {
  EXPECT_EQ(Key("csv", "u17"), "csv:u17");
  struct Case {
    std::string key;
    SplitKeyResult want;
  } cases[] = {
      {"csv:u17", {"csv", "u17", true}},
      {"nextcloud:a:b", {"nextcloud", "a:b", true}},
      {"csv:", {}},
      {":u17", {}},
      {"u17", {}},
      {"", {}},
      {":", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SplitKeyResult got = SplitKey(c.key);
    EXPECT_EQ(got.ok, c.want.ok);
    EXPECT_EQ(got.provider, c.want.provider);
    EXPECT_EQ(got.id, c.want.id);
  }
}

TEST(SnapshotTest, JsonKeysAndEmptyLists) {
  Snapshot snap{"csv", {{"u1", "jdoe", "j@example.org", "Jane", false}}, {{"g", "G", {}}}};
  base::JsonWriter w;
  w.Value(snap);
  EXPECT_EQ(w.Finish().value(),
            R"({"provider":"csv","people":[{"id":"u1","login":"jdoe","email":"j@example.org",)"
            R"("name":"Jane","active":false}],"groups":[{"id":"g","name":"G","members":[]}]})");
  base::JsonWriter empty;
  empty.Value(Snapshot{"csv", {}, {}});
  EXPECT_EQ(empty.Finish().value(), R"({"provider":"csv","people":[],"groups":[]})");
}

}  // namespace
}  // namespace tavry::directory
