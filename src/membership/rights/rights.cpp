#include "membership/rights/rights.h"

#include <algorithm>
#include <map>
#include <optional>

#include "membership/rights/roles.h"

namespace tavry::membership::rights {
namespace {

// The decision for one person at one folder while a step is worked out.
struct Statement {
  bool allow = false;
  std::string role;
  std::string via;  // "" for the person's own rule
  bool direct = false;
  int cap = 6;  // the highest rank a group allow may give this person
};

// The rank `by` holds at the folder: its member role as a vault administrator, else its role
// coming in when it manages the folder above; 0 when neither.
int SetterRank(const RuleTable& t, const FolderRights& in, const std::string& by) {
  const Member* m = t.Counting(by);
  if (m == nullptr) return 0;
  int rank = 0;
  if (m->origin.empty() && Rank(m->role) >= kManageRank) rank = Rank(m->role);
  if (const std::string* there = RoleAmong(in.readers, in.roles, PersonKeyOf(*m))) {
    if (Rank(*there) >= kManageRank) rank = std::max(rank, Rank(*there));
  }
  return rank;
}

// Whether the rule stands at this folder: not retired by someone who may make it here.
bool InForce(const RuleTable& t, const FolderRights& in, const TableRule& r, bool group) {
  return r.retired_by.empty() || !Authorized(t, in, r.rule, r.retired_by, group);
}

// Of the rules about one subject at this folder, the decisive one among those in force and
// authorised: the latest; at the same time a deny replaces an allow met earlier.
std::map<std::string, const FolderRule*> Decisive(const RuleTable& t, const FolderRights& in,
                                                  const std::vector<TableRule>& rules, bool group) {
  std::map<std::string, const FolderRule*> out;
  for (const TableRule& tr : rules) {
    const FolderRule& r = tr.rule;
    if (!InForce(t, in, tr, group) || !Authorized(t, in, r, r.set_by, group)) continue;
    auto [it, fresh] = out.try_emplace(r.member, &r);
    if (fresh) continue;
    const FolderRule& have = *it->second;
    if (r.at > have.at || (r.at == have.at && have.allow && !r.allow)) it->second = &r;
  }
  return out;
}

void GroupStanding(FolderRights& out, const FolderRule& r, const std::string& path) {
  if (r.allow) {
    std::string role = r.role;
    if (role.empty()) {
      const std::string* came = RoleAmong(out.group_reads, out.group_roles, r.member);
      role = came != nullptr ? *came : std::string(kReader);
    }
    out.group_reads.insert(r.member);
    out.group_roles[r.member] = role;
  } else {
    out.group_reads.erase(r.member);
    out.group_roles.erase(r.member);
  }
  out.group_from[r.member] = path;
}

// Folds a group's statement into a person's; a direct statement is never touched.
void Combine(std::map<std::string, Statement>& st, const std::string& person, int cap,
             const FolderRule& r) {
  Statement next{r.allow, r.role, r.member, false, cap};
  auto [it, fresh] = st.try_emplace(person, next);
  if (fresh) return;
  Statement& have = it->second;
  if (have.direct || !have.allow) return;
  if (!r.allow || Rank(CapRole(r.role, cap)) > Rank(CapRole(have.role, have.cap))) have = next;
}

void Apply(FolderRights& out, const std::map<std::string, Statement>& st, const std::string& path) {
  for (const auto& [person, s] : st) {
    out.from[person] = path;
    out.via[person] = s.via;
    if (!s.allow) {
      out.readers.erase(person);
      out.roles.erase(person);
      continue;
    }
    std::string role = s.role;
    if (role.empty()) {
      const std::string* came = RoleAmong(out.readers, out.roles, person);
      role = came != nullptr ? *came : std::string(kReader);
    }
    out.readers.insert(person);
    out.roles[person] = s.direct ? role : CapRole(role, s.cap);
  }
}

// One step on `r` itself. Every decision reads a person's or group's incoming entry before the
// step writes that same entry, so no copy of the incoming rights is needed.
void StepInto(const RuleTable& t, FolderRights& r, const FolderStep& step) {
  auto people = t.rules.find(step.hex);
  auto groups = t.group_rules.find(step.hex);
  if (people == t.rules.end() && groups == t.group_rules.end()) return;

  std::map<std::string, Statement> st;
  if (people != t.rules.end()) {
    for (const auto& [person, rule] : Decisive(t, r, people->second, false)) {
      st[person] = Statement{rule->allow, rule->role, "", true};
    }
  }
  if (groups != t.group_rules.end()) {
    // Ascending group id: among denies the first names `via`, among equal allows the first wins.
    for (const auto& [gid, rule] : Decisive(t, r, groups->second, true)) {
      auto g = t.groups.find(gid);
      if (g == t.groups.end()) continue;
      GroupStanding(r, *rule, step.path);
      for (const auto& [person, cap] : g->second.people) Combine(st, person, cap, *rule);
    }
  }
  Apply(r, st, step.path);
}

}  // namespace

const std::string* RoleAmong(const absl::flat_hash_set<std::string>& reads,
                             const absl::flat_hash_map<std::string, std::string>& roles,
                             const std::string& key) {
  if (!reads.count(key)) return nullptr;
  auto it = roles.find(key);
  static const std::string kNone;
  return it == roles.end() ? &kNone : &it->second;
}

FolderRights RootRights(const RuleTable& t) {
  FolderRights r;
  for (const auto& [id, m] : t.members) {
    if (!m.origin.empty() || t.Counting(id) == nullptr) continue;
    const std::string& person = PersonKeyOf(m);
    if (const std::string* held = RoleAmong(r.readers, r.roles, person)) {
      if (Rank(*held) >= Rank(m.role)) continue;
    }
    r.readers.insert(person);
    r.roles[person] = m.role;
    r.from[person] = "";
  }
  return r;
}

bool Authorized(const RuleTable& t, const FolderRights& in, const FolderRule& rule,
                const std::string& by, bool group_rule) {
  const int rank = SetterRank(t, in, by);
  if (rank < kManageRank || Rank(rule.role) > rank) return false;
  const std::string* subject = group_rule ? RoleAmong(in.group_reads, in.group_roles, rule.member)
                                          : RoleAmong(in.readers, in.roles, rule.member);
  return subject == nullptr || Rank(*subject) <= rank;
}

FolderRights RightsStep(const RuleTable& t, const FolderRights& in, const FolderStep& step) {
  FolderRights out = in;
  StepInto(t, out, step);
  return out;
}

FolderRights RightsAlong(const RuleTable& t, const std::vector<FolderStep>& chain) {
  FolderRights r = RootRights(t);
  if (!t.HasRules()) return r;
  for (const FolderStep& step : chain) StepInto(t, r, step);
  return r;
}

}  // namespace tavry::membership::rights
