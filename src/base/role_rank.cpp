#include "base/role_rank.h"

#include <array>
#include <cstddef>

namespace tavry::base {

int RoleRank(std::string_view role) {
  static constexpr std::array<std::string_view, 6> kLadder = {"reader", "commenter",  "writer",
                                                              "admin",  "maintainer", "owner"};
  for (size_t i = 0; i < kLadder.size(); ++i) {
    if (kLadder[i] == role) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace tavry::base
