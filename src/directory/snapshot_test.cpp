// Validate's checks in their order and the order it leaves; directory keys; the JSON keys.
#include "directory/snapshot.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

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
