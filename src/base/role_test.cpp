/*
 * Checks that parsing, writing and ranking agree on every stored word, and that near misses are
 * refused.
 */
#include "base/role.h"

#include <gtest/gtest.h>

#include "base/quote.h"
#include "base/role_rank.h"

namespace tavry::base {
namespace {

TEST(Role, EveryWordParsesToItsRankAndBack) {
  for (std::string_view word : kRoleWords) {
    Result<Role> role = ParseRole(word);
    ASSERT_TRUE(role.ok()) << word;
    EXPECT_EQ(RoleWord(*role), word);
    EXPECT_EQ(RankOf(*role), RoleRank(word)) << word;
  }
}

TEST(Role, OnlyTheStoredWordsAreRoles) {
  // Matching is exact, so a capital letter or a trailing blank is enough to miss.
  for (std::string_view text : {"", "Owner", "writer ", "boss", "member"}) {
    Result<Role> role = ParseRole(text);
    ASSERT_FALSE(role.ok()) << text;
    EXPECT_EQ(role.error().Text(), Quote(text) + " is not a role");
  }
}

}  // namespace
}  // namespace tavry::base
