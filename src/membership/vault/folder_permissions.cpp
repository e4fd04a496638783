/*
 * Decides whether this person may change who reads a folder, and signs and records the rules and
 * retirements that do so. The public setters and clearers wrap their target in a Subject and meet
 * in SetRule and ClearRule, which resolve the path to a folder id, read the home rule table, work
 * out the rights above and at the folder, and refuse before the first write. What passes goes
 * through HomeRights::EditManifest, followed by MembershipChanged once the edit has succeeded. The
 * plan and scope queries take a fresh folder snapshot on each call.
 */
#include "membership/vault/folder_permissions.h"

#include <algorithm>

#include "base/clock.h"
#include "fmt/format.h"
#include "membership/members_list.h"
#include "membership/rights/bindings.h"
#include "membership/rights/chain.h"
#include "membership/rights/person_keys.h"
#include "membership/rights/roles.h"
#include "membership/vault/founded_scopes.h"
#include "membership/vault/rule_stamps.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {

using rights::FolderRights;
using rights::RuleTable;

namespace {

base::Error Refusal(std::string_view text) { return base::Error::New(std::string(text)); }

bool KeyHolderRole(std::string_view role) {
  return role == rights::kOwner || role == rights::kMaintainer;
}

// The rights coming into the live folder at `path` and the rights there.
struct RightsThere {
  // New rules are judged against `above`, so a rule at a folder gives its holder no say over that
  // same folder's rules; `here` shows what the subject holds today.
  FolderRights above, here;
  rights::FolderStep step;
};

// Splits the chain of folders leading to `path` before its last step: for F/Sub, `above` is what
// holds at F and `here` adds Sub's own rules to it. Without steps both are the root rights and
// `step` stays default.
RightsThere RightsAtFolder(const RuleTable& table, const rights::FolderMap& registry,
                           std::string_view path) {
  rights::Chain chain = rights::ChainAt(registry, {}, path);
  RightsThere out;
  if (chain.steps.empty()) {
    out.above = out.here = rights::RootRights(table);
    return out;
  }
  // The last step is copied out before pop_back, so that RightsAlong sees the ancestors alone.
  out.step = chain.steps.back();
  chain.steps.pop_back();
  out.above = rights::RightsAlong(table, chain.steps);
  out.here = rights::RightsStep(table, out.above, out.step);
  return out;
}

}  // namespace

// Whom a rule is about: a person (in "rules") or a group (in "groupRules").
struct VaultPermissions::Subject {
  std::string key;
  bool group = false;
  // The map name goes into a retirement and the label into a rule's signed binding, so both must
  // follow the kind of subject.
  std::string_view Map() const { return group ? rights::kGroupRulesMap : rights::kRulesMap; }
  std::string_view Label() const {
    return group ? rights::kFolderGroupRuleLabel : rights::kFolderRuleLabel;
  }
  // The subject's role at the folder, when it reads there.
  const std::string* StandingIn(const FolderRights& r) const {
    return group ? rights::RoleAmong(r.group_reads, r.group_roles, key)
                 : rights::RoleAmong(r.readers, r.roles, key);
  }
};

bool HoldsVaultKey(const RuleTable& table, const std::string& key) {
  return VaultKeyHolders(table).contains(key);
}

// A counting owner or maintainer record adds the person behind it, an active one adds its own id.
// An active record that does not count therefore still answers for its id, but not for the person.
// Inherited records, those with an origin, add nothing.
std::set<std::string> VaultKeyHolders(const RuleTable& table) {
  std::set<std::string> out;
  for (const auto& [id, m] : table.members) {
    if (!m.origin.empty() || !KeyHolderRole(m.role)) continue;
    // The person of a counting record, and the active record's own key.
    if (table.Counting(id) != nullptr) out.insert(rights::PersonKeyOf(m));
    if (m.Active()) out.insert(id);
  }
  return out;
}

// False for an empty `users`, and for an id without a counting record, however high the role
// written in it.
bool IsVaultAdministrator(const RuleTable& table, const std::set<std::string>& users) {
  return std::any_of(users.begin(), users.end(), [&](const std::string& id) {
    const rights::Member* m = table.Counting(id);
    return m != nullptr && rights::Rank(m->role) >= rights::kManageRank;
  });
}

VaultPermissions::VaultPermissions(reconcile::Coordinator& vault, HomeRights& home,
                                   std::shared_ptr<const VaultIdentity> identity)
    : vault_(vault), home_(home), identity_(std::move(identity)) {}

base::Result<std::shared_ptr<const RuleTable>> VaultPermissions::HomeTable() {
  TAVRY_ASSIGN_OR_RETURN(HomeRights::Reading home, home_.HomeReading());
  return home.table;
}

rights::FolderPlan VaultPermissions::PlanWith(const RuleTable& table) {
  // The plan and the founded scopes read the same snapshot, so a folder change on another thread
  // cannot make them disagree.
  const rights::FolderMap registry = vault_.folders().FolderSnapshot();
  const FoundedScopeFolders founded(vault_, identity_.get(), registry);
  return rights::PlanWith(table, registry, founded);
}

base::Result<rights::FolderPlan> VaultPermissions::FolderPermissions() {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const RuleTable> table, HomeTable());
  return PlanWith(*table);
}

std::string VaultPermissions::ScopeCarrying(std::string_view path) {
  const rights::FolderMap registry = vault_.folders().FolderSnapshot();
  return FoundedScopeFolders(vault_, identity_.get(), registry).ScopeCarrying(path);
}

bool VaultPermissions::AlreadyScoped(const rights::FolderAudience& audience) {
  const rights::FolderMap registry = vault_.folders().FolderSnapshot();
  return FoundedScopeFolders(vault_, identity_.get(), registry).AlreadyScoped(audience);
}

std::string ManagingRole(const RuleTable& table, const rights::FolderMap& registry,
                         std::string_view path, const std::set<std::string>& users) {
  std::string best;
  auto keep = [&](const std::string& role) {
    // Strictly greater, so between equal ranks the first id in set order wins; `best` stays empty
    // when nobody qualifies.
    if (rights::Rank(role) > rights::Rank(best)) best = role;
  };
  // An administrator's say covers the whole vault, so the folder is not looked at. Once one id is
  // a counting administrator, any active record among `users` may supply the role, even one that
  // does not count.
  if (IsVaultAdministrator(table, users)) {
    for (const std::string& id : users) {
      auto m = table.members.find(id);
      if (m != table.members.end() && m->second.Active()) keep(m->second.role);
    }
    return best;
  }
  // The rights at the folder itself decide here, not those above: a writer given admin by a rule
  // at F gets "admin" for F. Setting a rule at F is still refused to them later, by the Authorized
  // check in SetRule.
  const FolderRights there = RightsAtFolder(table, registry, path).here;
  for (const std::string& id : users) {
    const rights::Member* m = table.Counting(id);
    if (m == nullptr) continue;
    const std::string* role =
        rights::RoleAmong(there.readers, there.roles, rights::PersonKeyOf(*m));
    if (role != nullptr && rights::Rank(*role) >= rights::kManageRank) keep(*role);
  }
  return best;
}

base::Result<std::string> VaultPermissions::MaySetRulesOn(const RuleTable& table,
                                                          std::string_view path) {
  if (identity_ == nullptr) return Refusal(kNoSigningKey);
  std::string best =
      ManagingRole(table, vault_.folders().FolderSnapshot(), path, HomeUserIDs(*identity_));
  if (best.empty()) return Refusal(kMayNotManageFolder);
  return best;
}

base::Result<void> VaultPermissions::SetFolderPermission(std::string_view path,
                                                         const std::string& person, bool allow,
                                                         std::optional<base::Role> role) {
  return SetRule(path, Subject{person, false}, allow, role);
}

base::Result<void> VaultPermissions::SetFolderGroupPermission(std::string_view path,
                                                              const std::string& group, bool allow,
                                                              std::optional<base::Role> role) {
  return SetRule(path, Subject{group, true}, allow, role);
}

base::Result<void> VaultPermissions::ClearFolderPermission(std::string_view path,
                                                           const std::string& person) {
  return ClearRule(path, Subject{person, false});
}

base::Result<void> VaultPermissions::ClearFolderGroupPermission(std::string_view path,
                                                                const std::string& group) {
  return ClearRule(path, Subject{group, true});
}

// The checks run in a fixed order: signing key, folder, right to manage, subject, ranks, and last
// the rule table's own judgement. A refusal at any of them leaves the document as it was.
base::Result<void> VaultPermissions::SetRule(std::string_view path, const Subject& subject,
                                             bool allow, std::optional<base::Role> role) {
  if (identity_ == nullptr) return Refusal(kNoSigningKey);
  const std::string folder = vault_.folders().FolderIDAt(path);
  if (folder.empty()) return Refusal(kNoSuchFolder);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const RuleTable> table, HomeTable());
  TAVRY_ASSIGN_OR_RETURN(std::string setter, MaySetRulesOn(*table, path));
  const int rank = rights::Rank(setter);
  const std::string self = identity_->user.id.Hex();
  if (subject.group) {
    // A group counts once the rule table has accepted it; one created by a plain writer is refused
    // like an unknown id.
    if (!table->groups.count(subject.key)) return Refusal(kNoSuchGroup);
  } else {
    // Compares both the member id and the person key, so one's own access cannot be reached under
    // the other name. It precedes the key holder check, so an owner naming themself gets
    // kOwnAccess.
    for (const std::string& id : HomeUserIDs(*identity_)) {
      if (subject.key == id || subject.key == rights::HomePersonOf(table->members, id)) {
        return Refusal(kOwnAccess);
      }
    }
    if (HoldsVaultKey(*table, subject.key)) {
      return base::Error::New(fmt::format(
          "{} holds the vault's key and reads everything in it; owners are managed in Vault "
          "properties",
          Fingerprint(subject.key)));
    }
  }
  const RightsThere there = RightsAtFolder(*table, vault_.folders().FolderSnapshot(), path);
  const std::string* standing = subject.StandingIn(there.here);
  // A role equal to the setter's passes: an admin of the folder is stopped here by a subject
  // reading as maintainer, not by another admin.
  if (standing != nullptr && rights::Rank(*standing) > rank) return Refusal(kNotAboveOwnRole);
  // The role on a denying rule is not compared, yet it is recorded below. An allowing rule with no
  // role passes too and is stored with an empty one.
  if (allow && role && base::RankOf(*role) > rank) return Refusal(kNotAboveOwnRole);

  rights::FolderRule rule;
  rule.folder = folder;
  rule.member = subject.key;
  rule.allow = allow;
  rule.role = role ? base::RoleWord(*role) : "";
  rule.set_by = self;
  // The rule table judges the signer against the rights coming into the folder: a rule it would
  // pass over is refused here instead of recorded to no effect.
  if (!rights::Authorized(*table, there.above, rule, self, subject.group)) {
    return Refusal(kMayNotManageFolder);
  }
  const std::string scope = base::Hex(vault_.VaultId());
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(home_.EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    rights::FolderRule r = rule;
    auto& list = (subject.group ? m.group_rules : m.rules)[folder];
    // Stamped against the list being edited, not the table read earlier, so the new rule follows
    // the subject's latest even when that one is dated ahead of the clock.
    r.at = StampAfter(now, LatestRuleAt(list, subject.key));
    // The binding is built from `r`, so `at` must be filled in before signing.
    r.sig = rights::SignBinding(identity_->user.sign_priv.span(),
                                rights::FolderRuleBinding(subject.Label(), scope, r));
    // Older rules for the subject stay in the list; the later stamp is what lets this one decide.
    list.push_back(std::move(r));
    return true;
  }));
  home_.MembershipChanged();
  return {};
}

// Works in two passes: the table shows which rules are in force and whether this person may retire
// each, then the edit signs the retirements. One rule beyond this person's say refuses the whole
// clear with nothing written.
base::Result<void> VaultPermissions::ClearRule(std::string_view path, const Subject& subject) {
  const std::string folder = vault_.folders().FolderIDAt(path);
  if (folder.empty()) return Refusal(kNoSuchFolder);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const RuleTable> table, HomeTable());
  // Also covers a null identity, which MaySetRulesOn refuses, so `identity_` can be dereferenced
  // from here on. The role it returns is not needed.
  TAVRY_RETURN_IF_ERROR(MaySetRulesOn(*table, path));
  const std::string self = identity_->user.id.Hex();
  // A retirement holds only where its signer could make the rule it retires: one that would not
  // is refused here.
  const RightsThere there = RightsAtFolder(*table, vault_.folders().FolderSnapshot(), path);
  const auto& rules = subject.group ? table->group_rules : table->rules;
  std::set<int64_t> in_force;  // the times of the subject's rules still in force here
  if (auto at = rules.find(folder); at != rules.end()) {
    for (const rights::TableRule& r : at->second) {
      if (r.rule.member != subject.key) continue;
      // A retirement counts only if its signer could have made the rule; otherwise it is passed
      // over and the rule is treated as still in force.
      if (!r.retired_by.empty() &&
          rights::Authorized(*table, there.above, r.rule, r.retired_by, subject.group)) {
        continue;
      }
      if (!rights::Authorized(*table, there.above, r.rule, self, subject.group)) {
        return Refusal(kNotAboveOwnRole);
      }
      in_force.insert(r.rule.at);
    }
  }
  const Retirer who{base::Hex(vault_.VaultId()), self, identity_->user.sign_priv.span()};
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(home_.EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    rights::RuleMap& map = subject.group ? m.group_rules : m.rules;
    auto list = map.find(folder);
    // When the document has no list for the folder the edit answers false, and nothing is written.
    return list != map.end() &&
           RetireRulesOf(list->second, subject.key, subject.Map(), who, now, in_force);
  }));
  home_.MembershipChanged();
  return {};
}

}  // namespace tavry::membership
