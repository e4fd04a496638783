/*
 * Turns role words into ranks and back, so that roles can be compared and capped as numbers.
 */
#include "membership/rights/roles.h"

#include <array>

#include "base/role_rank.h"

namespace tavry::membership::rights {
namespace {

// Lowest first and in step with base::RoleRank: rank 4 reads index 3, "admin".
constexpr std::array<std::string_view, 6> kLadder = {kReader, kCommenter,  kWriter,
                                                     kAdmin,  kMaintainer, kOwner};

}  // namespace

int Rank(std::string_view role) { return base::RoleRank(role); }

std::string RoleOfRank(int rank) {
  if (rank < 1 || rank > static_cast<int>(kLadder.size())) return "";
  return std::string(kLadder[rank - 1]);
}

std::string CapRole(std::string_view role, int cap) {
  // A cap of 0 turns every ranked role into "".
  if (Rank(role) > cap) return RoleOfRank(cap);
  return std::string(role);
}

bool RoleWrites(std::string_view role) { return Rank(role) >= Rank(kWriter); }

}  // namespace tavry::membership::rights
