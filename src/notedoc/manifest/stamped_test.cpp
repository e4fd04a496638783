/*
 * Pins the text format and its ordering with small tables of literal inputs, including malformed
 * ones. No document is needed, as the functions under test here take plain text and numbers.
 */
#include "notedoc/manifest/stamped.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavry::notedoc {
namespace {

TEST(StampedTest, StampsAndOrder) {
  // "3@4@y" shows that the first at sign ends the stamp. The twenty nines exceed 64 bits and fall
  // to 0 rather than to a clamped maximum.
  const std::pair<const char*, int64_t> stamps[] = {
      {"17@x", 17}, {"17@", 17}, {"@x", 0},   {"x", 0},     {"", 0},
      {"1a@x", 0},  {"-5@x", 0}, {"+5@x", 0}, {"3@4@y", 3}, {"99999999999999999999@x", 0},
  };
  for (auto [text, want] : stamps) EXPECT_EQ(StampOf(text), want) << text;

  struct Case {
    const char* a;
    const char* b;
    bool later;
  };
  // Two empty texts count as later, because an empty `b` is decided first. "1@a" beats "a" by 1 to
  // 0, while "b" and "a" tie at 0 and go by bytes.
  const Case order[] = {
      {"1@a", "", true},    {"", "", true},        {"2@a", "1@b", true}, {"1@b", "2@a", false},
      {"5@b", "5@a", true}, {"5@a", "5@b", false}, {"1@a", "a", true},   {"b", "a", true},
  };
  for (const Case& c : order) EXPECT_EQ(LaterChain(c.a, c.b), c.later) << c.a << " vs " << c.b;
}

TEST(StampedTest, SplitAndJoin) {
  EXPECT_EQ(SplitStamped("12@folder"), std::make_pair(int64_t{12}, std::string("folder")));
  EXPECT_EQ(SplitStamped("folder"), std::make_pair(int64_t{0}, std::string()));
  EXPECT_EQ(JoinChain(7, {"a", "b"}), "7@a/b");
  EXPECT_EQ(JoinChain(7, {}), "7@");
  EXPECT_EQ(SplitChain("7@a/b"), std::make_pair(int64_t{7}, std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitChain("7@"), std::make_pair(int64_t{7}, std::vector<std::string>{}));
  EXPECT_EQ(SplitChain("a/b"), std::make_pair(int64_t{0}, std::vector<std::string>{}));
  // A bad stamp does not discard the ids; a missing at sign does.
  EXPECT_EQ(SplitChain("x@a/b").second, (std::vector<std::string>{"a", "b"}));
}

TEST(StampedTest, NextStampClimbsOverTheKeptOne) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(NextStamp(100, ""), 100);
  EXPECT_EQ(NextStamp(100, "50@x"), 100);
  EXPECT_EQ(NextStamp(100, "100@x"), 101);
  EXPECT_EQ(NextStamp(100, "253402300799999@x"), 253402300800000);
  // At the maximum the stamp stays put, as adding one would overflow.
  EXPECT_EQ(NextStamp(100, std::to_string(kMax) + "@x"), kMax);
}

}  // namespace
}  // namespace tavry::notedoc
