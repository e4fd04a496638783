/*
 * Converts between role words and Role values, which works because the enumerators, RoleRank and
 * kRoleWords share one order starting at 1.
 */
#include "base/role.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "base/role_rank.h"

namespace tavry::base {

Result<Role> ParseRole(std::string_view word) {
  const int rank = RoleRank(word);
  if (rank == 0) return Error::New(fmt::format("{} is not a role", Quote(word)));
  return static_cast<Role>(rank);
}

std::string_view RoleWord(Role role) { return kRoleWords[RankOf(role) - 1]; }

}  // namespace tavry::base
