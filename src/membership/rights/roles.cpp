#include "membership/rights/roles.h"

#include <array>

namespace tavry::membership::rights {
namespace {

constexpr std::array<std::string_view, 6> kLadder = {kReader, kCommenter,  kWriter,
                                                     kAdmin,  kMaintainer, kOwner};

}  // namespace

int Rank(std::string_view role) {
  for (size_t i = 0; i < kLadder.size(); ++i) {
    if (kLadder[i] == role) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string RoleOfRank(int rank) {
  if (rank < 1 || rank > static_cast<int>(kLadder.size())) return "";
  return std::string(kLadder[rank - 1]);
}

std::string CapRole(std::string_view role, int cap) {
  if (Rank(role) > cap) return RoleOfRank(cap);
  return std::string(role);
}

bool RoleWrites(std::string_view role) { return Rank(role) >= Rank(kWriter); }

}  // namespace tavry::membership::rights
