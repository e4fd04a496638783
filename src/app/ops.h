// The operation table: every operation of the operations layer by name, with the least role it
// requires at its subject and the marks that narrow who may perform it; and the role ladder.
//
//   const Need* need = NeedOf("RenameNote");  // {"writer", ...}
//   RoleRank("commenter");                    // 2
//   Lowest({"owner", "writer"});              // "writer"
//
// Thread safety: the table is built on first use (before any call in practice) and only read
// afterwards; every function here may be called from any thread.
#ifndef TAVRY_APP_OPS_H_
#define TAVRY_APP_OPS_H_

#include <initializer_list>
#include <string_view>

#include "base/role_rank.h"

namespace tavry::app {

// The six roles, least first; "" is no role.
inline constexpr std::string_view kReader = "reader";
inline constexpr std::string_view kCommenter = "commenter";
inline constexpr std::string_view kWriter = "writer";
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kMaintainer = "maintainer";
inline constexpr std::string_view kOwner = "owner";

// 1 ("reader") to 6 ("owner"); 0 for no role and for any text outside the six.
using base::RoleRank;
// Whether `role` is one of the six.
inline bool KnownRole(std::string_view role) { return RoleRank(role) > 0; }

// The lowest of `roles`, taken in order: an empty role anywhere gives the empty role; otherwise a
// role replaces the one so far when it ranks strictly lower. Views into the arguments.
std::string_view Lowest(std::initializer_list<std::string_view> roles);

// One row of the table.
struct Need {
  std::string_view role;   // the least role at the subject
  std::string_view job;    // when set, only callers of exactly this kind, with no role check
  bool ui_only = false;    // only the user interface
  bool trash = false;      // an agent also needs its grant's trash right
  bool keystroke = false;  // the user interface performs it with no role lookup
};

// The row of an operation; null for a name the table lacks.
const Need* NeedOf(std::string_view op);
// The number of rows.
size_t OperationCount();

}  // namespace tavry::app

#endif  // TAVRY_APP_OPS_H_
