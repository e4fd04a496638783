/*
 * Checks the JSON forms both as parsed values, where key order does not matter, and as exact text,
 * where it does. Tasks come from Parse, so a change in how attributes are read shows up here too.
 */
#include "tasks/json.h"

#include <gtest/gtest.h>

#include "tasks/tasks.h"

namespace tavry::tasks {
namespace {

template <typename T>
std::string Written(const T& v) {
  base::JsonWriter w;
  w.Value(v);
  return w.Finish().value();
}

TEST(Json, TaskOmitsEmptyFields) {
  std::vector<Task> tasks = Parse("- [ ] plain\n  - [x] b due:2024-01-02 !low");
  nlohmann::json j = nlohmann::json::parse(Written(tasks));
  EXPECT_EQ(j[0], nlohmann::json::parse(R"({"line":0,"indent":0,"checked":false,"text":"plain"})"));
  // In "b due:2024-01-02 !low" the date token starts at 2 and is 14 long, so it ends at 16; "!low"
  // then runs from 17 to 21. Two leading spaces make indent 1.
  EXPECT_EQ(j[1], nlohmann::json::parse(R"({"line":1,"indent":1,"checked":true,
      "text":"b due:2024-01-02 !low","due":"2024-01-02","priority":-1,
      "attrs":[{"start":2,"end":16,"key":"due","value":"2024-01-02"},
               {"start":17,"end":21,"key":"priority","value":"low"}]})"));
  EXPECT_EQ(Written(Carry{2, "t", "- [ ] t"}), R"({"ordinal":2,"text":"t","block":"- [ ] t"})");
}

TEST(Json, WrittenTaskKeepsKeyOrder) {
  std::vector<Task> tasks = Parse("- [ ] plain\n  - [x] b due:2024-01-02 !low");
  const std::string text = Written(tasks);
  EXPECT_EQ(text, R"([{"line":0,"indent":0,"checked":false,"text":"plain"},)"
                  R"({"line":1,"indent":1,"checked":true,"text":"b due:2024-01-02 !low",)"
                  R"("due":"2024-01-02","priority":-1,)"
                  R"("attrs":[{"start":2,"end":16,"key":"due","value":"2024-01-02"},)"
                  R"({"start":17,"end":21,"key":"priority","value":"low"}]}])");
}

TEST(Json, StoredRoundTripsAndRejectsWrongKinds) {
  Stored s{4, 1, true, "x \xF0\x9F\x98\x80"};
  const std::string text = Written(s);
  // The emoji stays as raw UTF-8 bytes and is not turned into an escape sequence.
  EXPECT_EQ(text, "{\"line\":4,\"indent\":1,\"checked\":true,\"text\":\"x \xF0\x9F\x98\x80\"}");
  EXPECT_EQ(*StoredFromJson(nlohmann::json::parse(text)), s);
  // An empty object is valid, and the fields keep their defaults.
  EXPECT_EQ(*StoredFromJson(nlohmann::json::object()), Stored{});
  // In order: wrong root, negative, fraction, string for a number, number for a boolean, number
  // for a string.
  for (const char* bad : {R"([])", R"({"line":-1})", R"({"line":1.5})", R"({"indent":"2"})",
                          R"({"checked":1})", R"({"text":5})"}) {
    base::Result<Stored> got = StoredFromJson(nlohmann::json::parse(bad));
    EXPECT_FALSE(got.ok()) << bad;
  }
}

}  // namespace
}  // namespace tavry::tasks
