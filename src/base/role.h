// The six roles of the ladder as a closed set, for what packages hand each other: a role is read
// from its word once, where the word comes in (a call from the page, a stored record), and
// written back as the same word wherever it is stored.
//
//   TAVRY_ASSIGN_OR_RETURN(Role role, ParseRole(text));   // "\"Owner\" is not a role"
//   RoleWord(Role::kWriter);                               // "writer"
//
// Thread safety: pure functions.
#ifndef TAVRY_BASE_ROLE_H_
#define TAVRY_BASE_ROLE_H_

#include <array>
#include <string_view>

#include "base/result.h"

namespace tavry::base {

// In rank order: each role's value is its rank (role_rank.h).
enum class Role { kReader = 1, kCommenter, kWriter, kAdmin, kMaintainer, kOwner };

// The stored words, lowest rank first.
inline constexpr std::array<std::string_view, 6> kRoleWords = {"reader", "commenter",  "writer",
                                                               "admin",  "maintainer", "owner"};

// The role `word` names, letter case included; error "%q is not a role" for any other text.
Result<Role> ParseRole(std::string_view word);
// The word stored for `role`.
std::string_view RoleWord(Role role);
// 1 for reader ... 6 for owner.
constexpr int RankOf(Role role) { return static_cast<int>(role); }

}  // namespace tavry::base

#endif  // TAVRY_BASE_ROLE_H_
