#include "tasks/json.h"

#include <gtest/gtest.h>

#include "tasks/tasks.h"

namespace tavry::tasks {
namespace {

TEST(Json, TaskOmitsEmptyFields) {
  std::vector<Task> tasks = Parse("- [ ] plain\n  - [x] b due:2024-01-02 !low");
  nlohmann::json j = tasks;
  EXPECT_EQ(j[0], nlohmann::json::parse(R"({"line":0,"indent":0,"checked":false,"text":"plain"})"));
  EXPECT_EQ(j[1], nlohmann::json::parse(R"({"line":1,"indent":1,"checked":true,
      "text":"b due:2024-01-02 !low","due":"2024-01-02","priority":-1,
      "attrs":[{"start":2,"end":16,"key":"due","value":"2024-01-02"},
               {"start":17,"end":21,"key":"priority","value":"low"}]})"));
  nlohmann::json carry = Carry{2, "t", "- [ ] t"};
  EXPECT_EQ(carry, nlohmann::json::parse(R"({"ordinal":2,"text":"t","block":"- [ ] t"})"));
}

// The exact writer keeps the declared key order and agrees with the nlohmann form on content.
TEST(Json, WrittenTaskKeepsKeyOrder) {
  std::vector<Task> tasks = Parse("- [ ] plain\n  - [x] b due:2024-01-02 !low");
  base::JsonWriter w;
  w.Value(tasks);
  const std::string text = w.Finish().value();
  EXPECT_EQ(text, R"([{"line":0,"indent":0,"checked":false,"text":"plain"},)"
                  R"({"line":1,"indent":1,"checked":true,"text":"b due:2024-01-02 !low",)"
                  R"("due":"2024-01-02","priority":-1,)"
                  R"("attrs":[{"start":2,"end":16,"key":"due","value":"2024-01-02"},)"
                  R"({"start":17,"end":21,"key":"priority","value":"low"}]}])");
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json(tasks));
}

TEST(Json, StoredRoundTripsAndRejectsWrongKinds) {
  Stored s{4, 1, true, "x \xF0\x9F\x98\x80"};
  nlohmann::json j = s;
  EXPECT_EQ(*StoredFromJson(j), s);
  EXPECT_EQ(*StoredFromJson(nlohmann::json::object()), Stored{});
  for (const char* bad : {R"([])", R"({"line":-1})", R"({"line":1.5})", R"({"indent":"2"})",
                          R"({"checked":1})", R"({"text":5})"}) {
    base::Result<Stored> got = StoredFromJson(nlohmann::json::parse(bad));
    EXPECT_FALSE(got.ok()) << bad;
  }
}

}  // namespace
}  // namespace tavry::tasks
