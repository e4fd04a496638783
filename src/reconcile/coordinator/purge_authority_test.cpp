/*
 * Runs one hand-made manifest through both purge questions, the verdict on an author and whether a
 * user may purge, and compares them row by row. Each row differs from an allowed member in a
 * single respect where it can, so a failure points at one rule. Copies of the manifest with the
 * founder or the chain check taken out cover the remaining holds.
 */
#include "reconcile/coordinator/purge_authority.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace tavry::reconcile {
namespace {

using vsync::Verdict;

vsync::UserID16 User(uint8_t n) {
  vsync::UserID16 u{};
  u[0] = n;
  return u;
}

// A stand-in membership: one member per row, the chain holding for the users in `chained`.
PurgeManifest Manifest(std::map<uint8_t, PurgeMember> members, std::set<uint8_t> chained) {
  PurgeManifest m;
  // PurgeVerdictIn looks only at the length, so any 32 bytes will do.
  m.founder.assign(32, 0x5a);
  for (const auto& [n, member] : members) m.members[base::Hex(User(n))] = member;
  std::set<std::string> ok;
  for (uint8_t n : chained) ok.insert(base::Hex(User(n)));
  // Captured by value, because the manifest outlives this function's local set.
  m.chain_holds = [ok](const std::string& hex) { return ok.contains(hex); };
  return m;
}

TEST(PurgeVerdict, OnlyAStandingAdminOrAboveWithAChainMayPurge) {
  // Users 1, 2, 7 and 9 have a chain that holds, so their refusals can come only from role or
  // removal.
  const PurgeManifest m = Manifest(
      {
          {1, {"writer", 10, 0}},
          {2, {"owner", 10, 20}},  // removed after being added
          {3, {"admin", 10, 0}},
          {4, {"maintainer", 10, 0}},
          {5, {"owner", 10, 0}},
          {6, {"admin", 10, 0}},   // no chain
          {7, {"owner", 10, 10}},  // removed at its addition
          {8, {"owner", 20, 10}},  // added again after a removal
          {9, {"superuser", 10, 0}},
      },
      {1, 2, 3, 4, 5, 7, 8, 9});
  struct Case {
    const char* name;
    uint8_t user;
    Verdict want;
    bool may;  // MayPurgeAs, no chain asked
  };
  // User 6 separates the two functions: the verdict holds for want of a chain, while MayPurgeAs
  // asks for none and says yes.
  const Case cases[] = {
      {"writer", 1, Verdict::kRefuse, false},
      {"removed member", 2, Verdict::kRefuse, false},
      {"admin", 3, Verdict::kAllow, true},
      {"maintainer", 4, Verdict::kAllow, true},
      {"owner", 5, Verdict::kAllow, true},
      {"chain does not verify", 6, Verdict::kHold, true},
      {"removed at its addition", 7, Verdict::kRefuse, false},
      {"added again", 8, Verdict::kAllow, true},
      {"unknown role", 9, Verdict::kRefuse, false},
      {"not in the manifest", 42, Verdict::kHold, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PurgeVerdictIn(m, User(c.user)), c.want);
    EXPECT_EQ(MayPurgeAs(m, User(c.user)), c.may);
  }
  // User 5 is allowed in the full manifest, so the hold comes from the missing founder alone.
  PurgeManifest founderless = m;
  founderless.founder.clear();
  EXPECT_EQ(PurgeVerdictIn(founderless, User(5)), Verdict::kHold);
  PurgeManifest unchecked = m;
  unchecked.chain_holds = nullptr;
  EXPECT_EQ(PurgeVerdictIn(unchecked, User(5)), Verdict::kHold);
}

// Names match by exact case, and an unknown or empty one ranks 0, below every real role.
TEST(PurgeVerdict, RolesRankUpTheLadder) {
  EXPECT_EQ(RoleRank("reader"), 1);
  EXPECT_EQ(RoleRank("owner"), 6);
  EXPECT_EQ(RoleRank("Owner"), 0);
  EXPECT_EQ(RoleRank(""), 0);
}

}  // namespace
}  // namespace tavry::reconcile
