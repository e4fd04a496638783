// The roles a person holds in an organisation and the refusals that name them, shared by every
// operation that gives or takes a role.
#ifndef TAVRY_ORGS_REALM_ROLE_NAMES_H_
#define TAVRY_ORGS_REALM_ROLE_NAMES_H_

#include <string_view>

#include "base/error.h"
#include "base/quote.h"

namespace tavry::orgs {

inline constexpr char kOwnerOnlyText[] = "only the plan's owner can do that";

// "no such role %q".
inline base::Error NoSuchRole(std::string_view role) {
  return base::Error::New("no such role " + base::Quote(role));
}

// Whether `role` is one an organisation knows.
inline bool KnownRole(std::string_view role) {
  return role == "owner" || role == "admin" || role == "member";
}

// Whether a person of `role` holds the organisation's managing keys.
inline bool Manages(std::string_view role) { return role == "owner" || role == "admin"; }

// Owner 2, admin 1, anything else 0: a move down the ranks takes keys away.
inline int RoleRank(std::string_view role) {
  if (role == "owner") return 2;
  if (role == "admin") return 1;
  return 0;
}

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_ROLE_NAMES_H_
