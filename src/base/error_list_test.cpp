/*
 * Checks that ErrorList joins texts in the order added while every collected error can still be
 * found by identity, and that empty and single-error lists get no wrapping.
 */
#include "base/error_list.h"

#include <gtest/gtest.h>

namespace tavry::base {
namespace {

TEST(ErrorList, JoinsTextsInOrderAndKeepsEveryIdentity) {
  EXPECT_TRUE(ErrorList().Joined().ok());
  std::vector<Error> sentinels;
  ErrorList list;
  // Seven is odd, so the pairing also has to carry a leftover error up.
  for (int i = 0; i < 7; ++i) {
    sentinels.push_back(Error::New("e" + std::to_string(i)));
    list.Add("f" + std::to_string(i), sentinels.back());
  }
  auto joined = list.Joined();
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().Text(), "f0: e0\nf1: e1\nf2: e2\nf3: e3\nf4: e4\nf5: e5\nf6: e6");
  for (const Error& e : sentinels) EXPECT_TRUE(Is(joined.error(), e)) << e.Text();

  ErrorList one;
  one.Add(sentinels[0]);
  // Error's == compares identity, so the error itself must come back.
  EXPECT_EQ(one.Joined().error(), sentinels[0]);
}

}  // namespace
}  // namespace tavry::base
