// The role ladder every right in a vault is measured on: six words, each with a rank. Every
// layer that compares roles (operations, rights, the scope manifest, purges) ranks them here,
// so no two of them can disagree about which role outranks which.
//
//   RoleRank("commenter");  // 2
//   RoleRank("Owner");      // 0: letter case matters
//
// Thread safety: a pure function.
#ifndef TAVRY_BASE_ROLE_RANK_H_
#define TAVRY_BASE_ROLE_RANK_H_

#include <string_view>

namespace tavry::base {

// "reader" 1, "commenter" 2, "writer" 3, "admin" 4, "maintainer" 5, "owner" 6; 0 for every
// other text, the empty text included.
int RoleRank(std::string_view role);

}  // namespace tavry::base

#endif  // TAVRY_BASE_ROLE_RANK_H_
