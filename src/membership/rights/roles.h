// The role ladder every right of a vault is measured on: six words, each with a rank.
//
//   Rank("writer");          // 3
//   RoleOfRank(4);           // "admin"
//   CapRole("owner", 4);     // "admin"
#ifndef TAVRY_MEMBERSHIP_RIGHTS_ROLES_H_
#define TAVRY_MEMBERSHIP_RIGHTS_ROLES_H_

#include <string>
#include <string_view>

namespace tavry::membership::rights {

inline constexpr std::string_view kReader = "reader";
inline constexpr std::string_view kCommenter = "commenter";
inline constexpr std::string_view kWriter = "writer";
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kMaintainer = "maintainer";
inline constexpr std::string_view kOwner = "owner";

// The rank a role manages from: folder rules, groups and group memberships need it.
inline constexpr int kManageRank = 4;

// 1 "reader" ... 6 "owner"; 0 for every other text, the empty text included.
int Rank(std::string_view role);
// The role of rank 1..6; "" for any other rank.
std::string RoleOfRank(int rank);
// `role` lowered to the role of rank `cap` when it ranks above it; unchanged otherwise.
std::string CapRole(std::string_view role, int cap);
// Whether the role may change notes at a folder: ranked, and above commenter.
bool RoleWrites(std::string_view role);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_ROLES_H_
