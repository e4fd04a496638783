/*
 * Lists the groups of the home membership document and carries out changes to them, including what
 * they do to folder permissions. ApplyGroup resolves a request into a Decided, compares the folder
 * plans before and after it, and describes the steps; unless it is a preview, Record then writes
 * signed entries and Settle brings the affected folders in line. Record never erases an entry: it
 * appends new ones or marks old ones retired. A failure in Settle does not undo what Record wrote,
 * so an error status can come with a recorded group.
 */
#include "membership/vault/vault_groups.h"

#include <algorithm>
#include <array>
#include <set>

#include "absl/strings/ascii.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "fmt/format.h"
#include "fmt/ranges.h"
#include "membership/members_list.h"
#include "membership/rights/bindings.h"
#include "membership/rights/group_plans.h"
#include "membership/rights/group_sentences.h"
#include "membership/rights/roles.h"
#include "membership/vault/founded_scopes.h"
#include "membership/vault/rule_stamps.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"

namespace tavry::membership {

using rights::RuleTable;

namespace {

base::Error Refusal(std::string_view text) { return base::Error::New(std::string(text)); }

// Labels are lower-cased, so "Ann" and "ann" compare equal, and the stable sort leaves such people
// in the order they came.
void SortByLabel(std::vector<GroupPerson>& people) {
  std::stable_sort(people.begin(), people.end(), [](const GroupPerson& a, const GroupPerson& b) {
    return GroupPersonLabel(a) < GroupPersonLabel(b);
  });
}

// Sixteen random bytes give 32 hex digits; no check against existing groups is made, as a
// collision is too unlikely to matter.
std::string NewGroupID() {
  std::array<uint8_t, 16> id{};
  base::RandomBytes(id);
  return base::Hex(id);
}

// The folders (by path) where the group has a rule, among the live ones.
std::vector<GroupUse> UsesOf(const RuleTable& table, const std::string& group,
                             const std::map<std::string, std::string>& paths) {
  std::vector<GroupUse> out;
  for (const auto& [folder, rules] : table.group_rules) {
    // A folder can hold several statements about one group; only the effective one is reported,
    // and null means that none counts.
    const rights::FolderRule* r = rights::EffectiveRule(rules, group);
    auto path = paths.find(folder);
    if (r != nullptr && path != paths.end()) out.push_back({path->second, r->allow, r->role});
  }
  std::sort(out.begin(), out.end(),
            [](const GroupUse& a, const GroupUse& b) { return a.path < b.path; });
  return out;
}

// Drops the caps; the keys come out sorted because the map is.
std::vector<std::string> Keys(const std::map<std::string, int>& people) {
  std::vector<std::string> out;
  for (const auto& [key, cap] : people) out.push_back(key);
  return out;
}

// Retired entries count too, and 0 means the group has none. Record passes the result to
// StampAfter with the current time: entries at 100 and 250 give 250, even if the later one is
// retired.
int64_t LatestGroupAt(const rights::Membership& m, const std::string& id) {
  int64_t latest = 0;
  for (const rights::Group& g : m.groups) {
    if (g.id == id) latest = std::max(latest, g.at);
  }
  return latest;
}

// The same as LatestGroupAt for one person in one group, so that a person who left and joins again
// is stamped with the earlier membership in view.
int64_t LatestMembershipAt(const rights::Membership& m, const std::string& group,
                           const std::string& person) {
  int64_t latest = 0;
  for (const rights::GroupMember& g : m.group_members) {
    if (g.group == group && g.person == person) latest = std::max(latest, g.at);
  }
  return latest;
}

// Retires, signed, the person's memberships of the group that carry no retirement yet.
bool RetireMemberships(rights::Membership& m, const std::string& group, const std::string& person,
                       const Retirer& who, int64_t now) {
  bool any = false;
  for (rights::GroupMember& g : m.group_members) {
    // One person may have several entries in a group, so the loop goes on after the first match;
    // an entry already retired keeps its first retirement.
    if (g.group != group || g.person != person || g.removed.at != 0) continue;
    g.removed =
        SignedRetirement(who, rights::kGroupMembersMap, rights::GroupMemberKey(g), g.at, now);
    any = true;
  }
  return any;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const GroupOutcome& o) {
  w.BeginObject();
  w.Field("steps", o.steps).Field("id", o.id).Field("settled", o.settled);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const GroupPerson& p) {
  w.BeginObject();
  w.Field("id", p.id).Field("name", p.name).Field("claimed", p.claimed);
  w.Field("fingerprint", p.fingerprint).Field("self", p.self);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const GroupUse& u) {
  w.BeginObject();
  w.Field("path", u.path).Field("allow", u.allow).Field("role", u.role);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const GroupInfo& g) {
  w.BeginObject();
  w.Field("id", g.id).Field("name", g.name).Field("people", g.people).Field("folders", g.folders);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const GroupsView& v) {
  w.BeginObject();
  w.Field("groups", v.groups).Field("candidates", v.candidates).Field("mayManage", v.may_manage);
  w.EndObject();
}

// This is a sort key and not display text, since names lose their capitals here; PeopleNames keeps
// them.
std::string GroupPersonLabel(const GroupPerson& p) {
  return p.name.empty() ? p.fingerprint : absl::AsciiStrToLower(p.name);
}

// What a change comes to once the group it means is known.
struct VaultGroups::Decided {
  // `id` is filled before Record runs, also for a new group; `old_name` stays empty when there was
  // no group to read it from.
  std::string id, old_name, name;
  bool create = false, del = false;
  std::map<std::string, int> current;  // person key -> cap, as the table holds the group
  std::map<std::string, int> wanted;   // the same after the change
  std::vector<std::string> joining, leaving;
};

// Draws on two sources, the member rows and then the roster. `listed` lets each ID in once, so
// somebody in both is shown as the member row has them.
std::vector<GroupPerson> VaultGroups::GroupCandidates(const rights::Membership& m) {
  const std::shared_ptr<const VaultIdentity>& identity = p_.Identity();
  const std::string self = identity == nullptr ? "" : identity->user.id.Hex();
  std::vector<GroupPerson> out;
  std::set<std::string> listed;
  const MemberNames names = p_.Home().Names().MemberNamesIn(m, p_.Vault().VaultId());
  for (const MemberInfo& row : MemberRows(m, self, base::NowUnixMillis(), names)) {
    if (row.removed_at != 0) continue;
    auto rec = m.members.find(row.id);
    // Members whose record names an origin are passed over before they enter `listed`, so a roster
    // entry with the same ID can still bring them in.
    if (rec != m.members.end() && !rec->second.origin.empty()) continue;
    if (!listed.insert(row.id).second) continue;
    out.push_back({row.id, row.name, row.claimed, row.fingerprint, row.is_self});
  }
  for (const auto& [id, entry] : m.roster) {
    // The test for having left comes first, so an entry that is skipped for it does not mark its
    // ID as listed.
    if (entry.left_at != 0 || !listed.insert(id).second) continue;
    out.push_back({id, entry.name, false, Fingerprint(id), !self.empty() && id == self});
  }
  SortByLabel(out);
  return out;
}

std::function<std::string(const std::string&)> VaultGroups::PeopleNames(
    const rights::Membership& m) {
  std::map<std::string, std::string> names;
  for (const GroupPerson& p : GroupCandidates(m)) {
    names.emplace(p.id, p.name.empty() ? p.fingerprint : p.name);
  }
  // The function owns its map, so it stays usable after the membership it was built from is gone.
  // A key that is not a candidate is shown by its fingerprint.
  return [names = std::move(names)](const std::string& key) {
    auto it = names.find(key);
    return it == names.end() ? Fingerprint(key) : it->second;
  };
}

// Deleted folders and those without a path are left out, which is how UsesOf comes to ignore the
// rules that remain for them.
std::map<std::string, std::string> VaultGroups::FolderPathsByHex() {
  std::map<std::string, std::string> out;
  for (const auto& [id, entry] : p_.Vault().folders().FolderSnapshot()) {
    if (entry.deleted_at == 0 && !entry.path.empty()) out.emplace(id, entry.path);
  }
  return out;
}

base::Result<GroupsView> VaultGroups::Groups() {
  TAVRY_ASSIGN_OR_RETURN(HomeRights::Reading home, p_.Home().HomeReading());
  const RuleTable& table = *home.table;
  GroupsView view;
  view.candidates = GroupCandidates(*home.doc);
  // These pointers lead into `view.candidates`, so that vector must not grow or be reordered while
  // the map is in use.
  std::map<std::string, const GroupPerson*> by_id;
  for (const GroupPerson& c : view.candidates) by_id.emplace(c.id, &c);
  view.may_manage = p_.MaySetRulesOn(table, "").ok();
  const std::map<std::string, std::string> paths = FolderPathsByHex();
  for (const rights::NamedGroup& g : rights::SortedGroupSets(table)) {
    GroupInfo info{g.id, g.name, {}, UsesOf(table, g.id, paths)};
    for (const auto& [key, cap] : g.people) {
      auto c = by_id.find(key);
      // A person who is in the group but no longer a candidate is still listed, without a name, so
      // the view shows everyone the table holds.
      info.people.push_back(
          c != by_id.end() ? *c->second : GroupPerson{key, "", false, Fingerprint(key), false});
    }
    SortByLabel(info.people);
    view.groups.push_back(std::move(info));
  }
  return view;
}

GroupApplied VaultGroups::ApplyGroup(const GroupChange& change, bool preview) {
  GroupApplied out{{{}, change.id, 0}, {}};
  auto fail = [&](base::Error e) {
    out.status = std::move(e);
    return out;
  };
  const std::shared_ptr<const VaultIdentity>& identity = p_.Identity();
  if (identity == nullptr) return fail(Refusal(kNoSigningKey));
  base::Result<HomeRights::Reading> home = p_.Home().HomeReading();
  if (!home.ok()) return fail(home.error());
  const RuleTable& table = *home->table;
  const std::string self = identity->user.id.Hex();
  // Statements this person signs count only while they pass the signer test.
  if (!p_.MaySetRulesOn(table, "").ok() || !table.PassesSignerTest(self)) {
    return fail(Refusal(kMayNotManageGroups));
  }

  Decided d;
  d.id = change.id;
  d.del = change.del;
  d.name = std::string(absl::StripAsciiWhitespace(change.name));
  auto known = table.groups.find(change.id);
  // Three cases: a known ID is edited, an unknown ID without `realm` is refused, and an empty ID,
  // or an unknown one with `realm`, goes on to create a group.
  if (!change.id.empty() && known != table.groups.end()) {
    d.old_name = known->second.name;
    d.current = known->second.people;
    // An empty name leaves an existing group's name as it is, so a caller can change the people
    // alone.
    if (d.name.empty()) d.name = d.old_name;
  } else if (!change.id.empty() && !change.realm) {
    return fail(Refusal(kNoSuchGroup));
  } else {
    // Deleting a group that is not there succeeds with no steps. It is tested before the name,
    // because a deletion need not carry one.
    if (change.del) return out;
    if (d.name.empty()) return fail(Refusal(kGroupNeedsName));
    d.create = true;
    // An ID the caller gave is kept. A preview draws a random ID too but records nothing, so
    // applying the same change later with an empty ID gives another one.
    if (d.id.empty()) d.id = out.outcome.id = NewGroupID();
  }

  if (!d.del) {
    std::set<std::string> candidates;
    for (const GroupPerson& c : GroupCandidates(*home->doc)) candidates.insert(c.id);
    // A new membership gives at most the rank of whoever signs it: this person.
    const int cap = rights::Rank(table.members.at(self).role);
    for (const std::string& key : change.people) {
      // One unknown person refuses the whole change, before anything has been written.
      if (!candidates.count(key)) {
        return fail(
            base::Error::New(fmt::format("{} is not somebody this vault knows", Fingerprint(key))));
      }
      auto held = d.current.find(key);
      // People already in the group keep their cap and newcomers get the signer's rank: with a
      // held cap of 1 and a signer of rank 3, the first stays at 1 and a newcomer gets 3. A key
      // given twice is added once.
      d.wanted.emplace(key, held != d.current.end() ? held->second : cap);
    }
  }
  // With A and B in the group and B and C wanted, C is joining and A is leaving. A deletion leaves
  // `wanted` empty, so everybody is leaving.
  for (const auto& [key, cap] : d.wanted) {
    if (!d.current.count(key)) d.joining.push_back(key);
  }
  for (const auto& [key, cap] : d.current) {
    if (!d.wanted.count(key)) d.leaving.push_back(key);
  }

  // Both plans are made from this one snapshot, so they differ only by the group change and not by
  // a folder edited in between.
  const rights::FolderMap registry = p_.Vault().folders().FolderSnapshot();
  const FoundedScopeFolders founded(p_.Vault(), identity.get(), registry);
  const rights::FolderPlan before = rights::PlanWith(table, registry, founded);
  // WithGroup yields the table as it would be after the change, which lets a preview see the
  // result without a write.
  const rights::FolderPlan after =
      rights::PlanWith(rights::WithGroup(table, d.id, d.name, d.wanted, d.del), registry, founded);

  rights::GroupStepInputs in;
  // The order matters: a deletion wins over the rest, and a new group is tested before the names,
  // since its empty old name would otherwise read as a rename. kNone covers a change of people
  // alone.
  in.kind = d.del                  ? rights::GroupChangeKind::kDelete
            : d.create             ? rights::GroupChangeKind::kCreate
            : d.name != d.old_name ? rights::GroupChangeKind::kRename
                                   : rights::GroupChangeKind::kNone;
  in.old_name = d.old_name;
  in.new_name = d.name;
  in.joining = d.joining;
  in.leaving = d.leaving;
  in.current = Keys(d.current);
  in.before = &before;
  in.after = &after;
  if (d.del) {
    for (const GroupUse& use : UsesOf(table, d.id, FolderPathsByHex())) {
      in.rule_paths.push_back(use.path);
    }
  }
  out.outcome.steps = rights::GroupSteps(in, PeopleNames(*home->doc));
  // Everything up to here only reads, so a preview can return the steps with the vault untouched.
  if (preview) return out;

  // Only a failure stops the change; a result of false, meaning nothing was written, still goes on
  // to settling.
  base::Result<bool> recorded = Record(d, table);
  if (!recorded.ok()) return fail(recorded.error());
  base::Result<std::vector<std::string>> notes =
      Settle(rights::AffectedFolders(before, after), out.outcome);
  // A plan that cannot be read ends the change there, without the membership signal.
  if (!notes.ok()) return fail(notes.error());
  p_.Home().MembershipChanged();
  // The status is an error although the group is recorded, so a caller must not take it to mean
  // that nothing happened.
  if (!notes->empty()) {
    out.status = base::Error::New(
        fmt::format("the group is recorded, but these folders could not be changed to match: {}",
                    fmt::join(*notes, "; ")));
  }
  return out;
}

base::Result<std::vector<std::string>> VaultGroups::Settle(const std::vector<std::string>& folders,
                                                           GroupOutcome& outcome) {
  std::vector<std::string> notes;
  // Without both hooks there is nothing to run, so all the folders are counted as settled and no
  // notes are made.
  if (!settling_.reconcile_shares || !settling_.apply_plan) {
    outcome.settled = static_cast<int>(folders.size());
    return notes;
  }
  auto note = [&](const std::string& path, const base::Error& e) {
    // Only the last part of the path is shown: "Work/Plans" is reported as "Plans".
    const size_t slash = path.rfind('/');
    notes.push_back(fmt::format(
        "{}: {}", slash == std::string::npos ? path : path.substr(slash + 1), e.Text()));
  };
  for (const std::string& path : folders) {
    // A folder whose shares fail gets a note and skips its plan, and the loop goes on, so one
    // failure does not hold up the other folders.
    if (auto shares = settling_.reconcile_shares(path); !shares.ok()) {
      note(path, shares.error());
    } else {
      // The plan is read anew for each folder, after its shares are reconciled, so it reflects the
      // steps already taken. A failure here leaves the function at once and drops the notes
      // gathered so far.
      TAVRY_ASSIGN_OR_RETURN(const rights::FolderPlan plan, p_.FolderPermissions());
      for (const rights::FolderAction& action : plan.actions) {
        if (action.path != path) continue;
        if (auto applied = settling_.apply_plan(path); !applied.ok()) note(path, applied.error());
      }
    }
    // Counts folders dealt with, whether or not they succeeded: three folders with one failure
    // give 3 and at least one note.
    ++outcome.settled;
  }
  return notes;
}

// REQUIRES: an identity is present, as ApplyGroup has checked, because it is dereferenced without
// a test. The edit returns whether it wrote anything.
base::Result<bool> VaultGroups::Record(const Decided& d, const RuleTable& table) {
  const VaultIdentity& identity = *p_.Identity();
  const Retirer who{base::Hex(p_.Vault().VaultId()), identity.user.id.Hex(),
                    identity.user.sign_priv.span()};
  const int64_t now = base::NowUnixMillis();
  return p_.Home().EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    bool wrote = false;
    if (d.del) {
      for (rights::Group& g : m.groups) {
        if (g.id != d.id || g.removed.at != 0) continue;
        g.removed = SignedRetirement(who, rights::kGroupsMap, g.id, g.at, now);
        wrote = true;
      }
      // The rules the table read before the edit showed; memberships stop counting with the group.
      for (const auto& [folder, rules] : table.group_rules) {
        if (rights::EffectiveRule(rules, d.id) == nullptr) continue;
        auto list = m.group_rules.find(folder);
        // `table` was read before this edit began, so the document may no longer have rules for
        // the folder; such a folder is skipped.
        if (list == m.group_rules.end()) continue;
        // `|=` evaluates its right side even when `wrote` is already true, so each folder's rules
        // are retired; `||` would stop after the first.
        wrote |= RetireRulesOf(list->second, d.id, rights::kGroupRulesMap, who, now);
      }
      return wrote;
    }
    if (d.create || d.name != d.old_name) {
      // A rename appends a second entry under the same ID and leaves the old one in place.
      rights::Group g{d.id, d.name, who.by, StampAfter(now, LatestGroupAt(m, d.id)), {}, {}};
      // Signed last, since the binding is made from the entry's other fields; a field changed
      // afterwards would not match the signature.
      g.sig = rights::SignBinding(who.priv, rights::GroupBinding(who.scope, g));
      m.groups.push_back(std::move(g));
      wrote = true;
    }
    for (const std::string& person : d.joining) {
      rights::GroupMember gm{
          d.id, person, who.by, StampAfter(now, LatestMembershipAt(m, d.id, person)), {}, {}};
      gm.sig = rights::SignBinding(who.priv, rights::GroupMemberBinding(who.scope, gm));
      m.group_members.push_back(std::move(gm));
      wrote = true;
    }
    for (const std::string& person : d.leaving) {
      wrote |= RetireMemberships(m, d.id, person, who, now);
    }
    return wrote;
  });
}

// Takes the person out of every group in one edit. It does not settle folders or signal the
// membership change, as ApplyGroup does after its own edit.
base::Result<void> VaultGroups::RetireGroupMemberships(const std::string& person) {
  const std::shared_ptr<const VaultIdentity>& identity = p_.Identity();
  if (identity == nullptr) return Refusal(kNoSigningKey);
  const Retirer who{base::Hex(p_.Vault().VaultId()), identity->user.id.Hex(),
                    identity->user.sign_priv.span()};
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(p_.Home().EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    // The set names each group once even if the person has several live entries there, and
    // RetireMemberships then retires them all.
    std::set<std::string> groups;
    for (const rights::GroupMember& g : m.group_members) {
      if (g.person == person && g.removed.at == 0) groups.insert(g.group);
    }
    bool wrote = false;
    for (const std::string& group : groups) wrote |= RetireMemberships(m, group, person, who, now);
    return wrote;
  }));
  return {};
}

}  // namespace tavry::membership
