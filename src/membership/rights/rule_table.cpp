/*
 * Turns a raw membership document into the table of records that count, silently dropping those
 * that fail a check. RuleTableOf fills one table step by step, and each step looks up signers or
 * groups that earlier steps stored. A validly retired group or group membership is left out, while
 * a retired rule stays in with its remover's id.
 */
#include "membership/rights/rule_table.h"

#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/roles.h"

namespace tavry::membership::rights {
namespace {

// A retirement at or after the record's time, signed by a counting member; its remover.
template <typename Check>
std::string SignedRetirer(const RuleTable& t, const Retirement& r, int64_t record_at, Check check) {
  if (r.at < record_at || r.by.empty()) return "";
  const Member* by = t.Counting(r.by);
  if (by == nullptr || !check(by->sign_pub)) return "";
  return r.by;
}

// Asks more than a valid signature: the remover must also pass the signer test, so a counting
// writer can't retire a group.
bool RetiredBySigner(const RuleTable& t, std::string_view map, const std::string& key, int64_t at,
                     const Retirement& r) {
  const std::string by = SignedRetirer(t, r, at, [&](const Bytes& pub) {
    return VerifyRetirement(t.scope_hex, map, key, at, r, pub);
  });
  return !by.empty() && t.PassesSignerTest(by);
}

// The verified rules of `in`; `only` keeps those about that subject alone ("" keeps all).
void ReadRules(const Membership& m, RuleTable& t, std::string_view label, std::string_view map,
               const RuleMap& in, std::map<std::string, std::vector<TableRule>>& out, bool groups,
               std::string_view only = "") {
  for (const auto& [folder, list] : in) {
    for (const FolderRule& r : list) {
      // The folder inside the record must equal the map key; otherwise a signed rule filed under
      // another key would apply to that folder.
      if (r.at == 0 || r.folder != folder) continue;
      if (!only.empty() && r.member != only) continue;
      if (groups && !t.groups.count(r.member)) continue;
      // The setter only has to count as a member. Rank is not tested here, since the role that
      // matters can differ from folder to folder.
      const Member* setter = t.Counting(r.set_by);
      if (setter == nullptr || !VerifyFolderRule(label, m.scope_hex, setter->sign_pub, r)) continue;
      TableRule kept{r, ""};
      kept.retired_by = SignedRetirer(t, r.removed, r.at, [&](const Bytes& pub) {
        return VerifyRetirement(m.scope_hex, map, RuleKey(r), r.at, r.removed, pub);
      });
      out[folder].push_back(std::move(kept));
    }
  }
}

}  // namespace

// The result points into `members` and is valid only as long as that entry is.
const Member* RuleTable::Counting(const std::string& id) const {
  auto it = members.find(id);
  if (it == members.end() || !it->second.Active() || !certified.count(id)) return nullptr;
  return &it->second;
}

bool RuleTable::PassesSignerTest(const std::string& id) const {
  const Member* m = Counting(id);
  return m != nullptr && m->origin.empty() && Rank(m->role) >= kManageRank;
}

std::map<std::string, GroupSet> VerifiedGroups(const Membership& m, const RuleTable& t) {
  std::map<std::string, GroupSet> out;
  for (const Group& g : m.groups) {
    if (g.at == 0 || !t.PassesSignerTest(g.by)) continue;
    // `at` can't throw, because the signer test has just found this id in `members`.
    if (!VerifyGroup(m.scope_hex, t.members.at(g.by).sign_pub, g)) continue;
    if (RetiredBySigner(t, kGroupsMap, g.id, g.at, g.removed)) continue;
    // The first record that passes for an id stays; a later duplicate changes nothing.
    out.try_emplace(g.id, GroupSet{g.name, {}});
  }
  // Per group and person, the latest verified record; of two at the same time the first stays.
  std::map<std::pair<std::string, std::string>, const GroupMember*> latest;
  for (const GroupMember& gm : m.group_members) {
    if (gm.at == 0 || !out.count(gm.group) || !t.PassesSignerTest(gm.by)) continue;
    if (!VerifyGroupMember(m.scope_hex, t.members.at(gm.by).sign_pub, gm)) continue;
    auto [it, fresh] = latest.try_emplace({gm.group, gm.person}, &gm);
    if (!fresh && gm.at > it->second->at) it->second = &gm;
  }
  // Retirement is tested only after the latest record is chosen, so an older one never comes back:
  // with records at 1005 and 1009 and the second retired, the person is out.
  for (const auto& [key, gm] : latest) {
    if (RetiredBySigner(t, kGroupMembersMap, GroupMemberKey(*gm), gm->at, gm->removed)) continue;
    // Stores the rank of the member who added the person, not the person's own.
    out[key.first].people[key.second] = Rank(t.members.at(gm->by).role);
  }
  return out;
}

RuleTable RuleTableOf(const Membership& m, const Bytes& pinned) {
  RuleTable t;
  // Scope, members and certified ids come first because VerifiedGroups reads them from `t`; groups
  // come before the group rules, which are dropped when their group is not in `t`.
  t.scope_hex = m.scope_hex;
  t.members = m.members;
  t.certified = CertifiedMembers(m, pinned);
  t.groups = VerifiedGroups(m, t);
  ReadRules(m, t, kFolderRuleLabel, kRulesMap, m.rules, t.rules, false);
  ReadRules(m, t, kFolderGroupRuleLabel, kGroupRulesMap, m.group_rules, t.group_rules, true);
  ReadRules(m, t, kAgentCeilingLabel, kAgentRulesMap, m.agent_rules, t.agent_ceilings, false,
            kAgentsMember);
  return t;
}

}  // namespace tavry::membership::rights
