/*
 * Finds the agent ceiling that governs a folder by walking its chain from the innermost folder
 * outward. At each folder with ceilings, DecidingAt computes the rights up to there, and Deciding
 * picks the latest rule whose setter counts under them. The first folder that yields a rule ends
 * the walk.
 */
#include "membership/rights/agent_ceiling.h"

#include "membership/rights/roles.h"

namespace tavry::membership::rights {
namespace {

// The vault's key is held by an owner or maintainer record of the person that counts.
bool HoldsVaultKey(const RuleTable& t, const std::string& person) {
  for (const auto& [id, m] : t.members) {
    if (m.origin.empty() && Rank(m.role) >= Rank(kMaintainer) && PersonKeyOf(m) == person &&
        t.Counting(id) != nullptr) {
      return true;
    }
  }
  return false;
}

const FolderRule* Deciding(const RuleTable& t, const FolderRights& here,
                           const std::vector<TableRule>& ceilings) {
  const FolderRule* best = nullptr;
  for (const TableRule& tr : ceilings) {
    const FolderRule& r = tr.rule;
    // A retirement by somebody who does not count here leaves the rule in force.
    if (!tr.retired_by.empty() && CountsForCeilings(t, here, tr.retired_by)) continue;
    // `best` only ever holds a rule whose setter counts, so a newer rule that does not count
    // cannot displace it. At equal times the lower rank wins: "" replaces "commenter", not the
    // reverse.
    if (best != nullptr &&
        (r.at < best->at || (r.at == best->at && Rank(CeilingOf(r)) >= Rank(CeilingOf(*best))))) {
      continue;
    }
    if (CountsForCeilings(t, here, r.set_by)) best = &r;
  }
  return best;
}

const FolderRule* DecidingAt(const RuleTable& t, const std::vector<FolderStep>& chain, size_t end) {
  auto ceilings = t.agent_ceilings.find(chain[end].hex);
  if (ceilings == t.agent_ceilings.end()) return nullptr;
  // Cut after `end`, so that rules of folders further in have no say in who counts here.
  const std::vector<FolderStep> upto(chain.begin(), chain.begin() + end + 1);
  return Deciding(t, RightsAlong(t, upto), ceilings->second);
}

}  // namespace

std::string CeilingOf(const FolderRule& rule) { return rule.allow ? rule.role : std::string(); }

bool CountsForCeilings(const RuleTable& t, const FolderRights& here, const std::string& member) {
  const Member* m = t.Counting(member);
  if (m == nullptr) return false;
  const std::string& person = PersonKeyOf(*m);
  const std::string* role = RoleAmong(here.readers, here.roles, person);
  return (role != nullptr && Rank(*role) >= kManageRank) || HoldsVaultKey(t, person);
}

const FolderRule* CeilingSetAtEnd(const RuleTable& t, const std::vector<FolderStep>& chain) {
  if (chain.empty()) return nullptr;
  return DecidingAt(t, chain, chain.size() - 1);
}

std::string AgentCeilingAlong(const RuleTable& t, const std::vector<FolderStep>& chain) {
  if (t.agent_ceilings.empty()) return std::string(kOwner);
  // Three steps are visited as 2, 1, 0; an empty chain skips the loop and gives "owner".
  for (size_t i = chain.size(); i-- > 0;) {
    if (const FolderRule* r = DecidingAt(t, chain, i)) return CeilingOf(*r);
  }
  return std::string(kOwner);
}

}  // namespace tavry::membership::rights
