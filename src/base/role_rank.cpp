/*
 * Ranks a word by its position in kRoleWords plus one, leaving 0 for no match.
 */
#include "base/role_rank.h"

#include <cstddef>

#include "base/role.h"

namespace tavry::base {

int RoleRank(std::string_view role) {
  for (size_t i = 0; i < kRoleWords.size(); ++i) {
    if (kRoleWords[i] == role) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace tavry::base
