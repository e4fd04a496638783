/*
 * Builds the list of who can reach a note, a folder or the whole vault, with the rights of each
 * row, where they come from and whether they can be changed here. VaultAccess::Access gathers its
 * inputs, then adds members, roster people, groups and finally the people and invitations of
 * shares. The order matters: later steps look up earlier rows by id, to avoid listing somebody
 * twice and to name a group's people. Sorting comes last because that lookup holds positions in
 * the row vector. A note has no rules of its own, so its rights are those of its folder.
 */
#include "sharing/access_view.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "absl/strings/ascii.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "fmt/format.h"
#include "membership/members_list.h"
#include "membership/rights/folder_plan.h"
#include "membership/rights/group_plans.h"
#include "membership/rights/roles.h"
#include "membership/scopes/scope_audience.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::sharing {

namespace rights = membership::rights;
using membership::HomeRights;
using rights::FolderRights;

namespace {

// Lowest role first; LadderUpTo hands the names out in this order.
constexpr std::string_view kLadder[] = {rights::kReader, rights::kCommenter,  rights::kWriter,
                                        rights::kAdmin,  rights::kMaintainer, rights::kOwner};

// The ladder's names up to `rank`, never past "admin": "maintainer" and "owner" are not handed
// out here.
std::vector<std::string> LadderUpTo(int rank) {
  std::vector<std::string> out;
  for (std::string_view role : kLadder) {
    // Cutting the rank to kManageRank is what ends the list at "admin" for an owner. A writer gets
    // "reader", "commenter" and "writer".
    if (rights::Rank(role) <= std::min(rank, rights::kManageRank)) out.emplace_back(role);
  }
  return out;
}

// The last element of a folder path.
std::string_view LastElement(std::string_view path) {
  // "hr/2024" gives "2024"; "ops" and "" come back unchanged. The result points into `path` and is
  // valid no longer than it.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The place of a row in the list, highest first. The steps between kinds are wider than the 0 to 3
// that rights add, so kind outweighs rights: this person as admin has 103, a group that writes 52,
// another admin 3 and an invitation to read -49.
int Weight(const AccessRow& r) {
  int w = r.self ? 100 : 0;
  if (r.kind == kGroupRow) w += 50;
  if (r.kind == kInviteRow) w -= 50;
  if (r.manage) return w + 3;
  if (r.write) return w + 2;
  return r.read ? w + 1 : w;
}

// The name given here goes before the one a person claims. Lowercasing covers ASCII letters alone.
// An invitation without a name has no fingerprint either, so its key is empty and it comes first
// among rows of its weight.
std::string NameKey(const AccessRow& r) {
  if (!r.name.empty()) return absl::AsciiStrToLower(r.name);
  if (!r.self_name.empty()) return absl::AsciiStrToLower(r.self_name);
  return r.fingerprint;
}

// A person row's rights, deciding folder and group as the folder rights give them.
void PersonRights(AccessRow& row, const FolderRights& at, const rights::RuleTable& table) {
  // Null means the person does not read here. An empty role means they read without a named role,
  // which SetRights counts as "writer", so the two have to be kept apart.
  const std::string* role = rights::RoleAmong(at.readers, at.roles, row.id);
  SetRights(row, role != nullptr, role == nullptr ? "" : *role);
  // Filled in for people who do not read as well, so the row can name the folder that decides
  // against them.
  if (auto from = at.from.find(row.id); from != at.from.end()) row.from = from->second;
  if (auto via = at.via.find(row.id); via != at.via.end()) {
    // A group missing from the table leaves `via` empty; the rights above stand regardless.
    if (auto g = table.groups.find(via->second); g != table.groups.end()) row.via = g->second.name;
  }
}

// What one view is built from.
struct ViewInputs {
  HomeRights::Reading home;
  FolderRights at{};
  std::string folder{};  // the folder whose rights decide; "" is the vault as a whole
  vsync::NoteID note{};
  std::string self{};  // this person's user id in the vault; "" without an identity
  // Set for folders alone, when this person may not set rules on the one shown.
  bool refused = false;
  // Members whose row is locked on notes and folders alike, whatever the rules give them.
  std::set<std::string> key_holders{};
};

// The first of the member row's locks that holds.
void LockMember(AccessRow& row, const ViewInputs& in, bool folder) {
  // The person's own row is tested first, so somebody who is also a key holder is told the reason
  // that concerns themselves.
  if (row.self) {
    row.locked = true;
    row.why = kOwnAccessWhy;
  } else if (in.key_holders.contains(row.id)) {
    row.locked = true;
    row.why = kKeyHolderWhy;
  } else if (!folder) {
    // A member who does not read the note is open: sharing the note with them is the one change
    // a note row takes, as for the roster.
    if (row.read) FolderSetsIt(row, in.folder);
  } else if (in.refused) {
    // Locked without a reason on the row, since this holds for the whole folder and not for this
    // member in particular.
    row.locked = true;
  }
}

// The rows as they are added, with the non-invitation rows by id.
struct RowList {
  // Rows go straight into the view's vector. `people` holds positions and not pointers, because
  // growing the vector can move the rows.
  std::vector<AccessRow>& rows;
  std::map<std::string, size_t> people;

  bool Listed(const std::string& id) const { return people.contains(id); }
  void Add(AccessRow row) {
    // Has to come before push_back: rows.size() is the place the row is about to take, and
    // afterwards its id has been moved away. If an id came twice, emplace would keep the first
    // row. Invitations stay out, as their id is a link and not a person.
    if (row.kind != kInviteRow) people.emplace(row.id, rows.size());
    rows.push_back(std::move(row));
  }
};

void AddMembers(RowList& list, const ViewInputs& in, bool folder, membership::VaultNames& names,
                const vsync::ScopeID& home_scope) {
  const rights::Membership& doc = *in.home.doc;
  std::vector<membership::MemberInfo> members = membership::MemberRows(
      doc, in.self, base::NowUnixMillis(), names.MemberNamesIn(doc, home_scope));
  // Removed people and those whose record names an origin get no member row. As they are not in
  // the list then, AddRoster or AddShare can still add them.
  std::erase_if(members, [&](const membership::MemberInfo& m) {
    auto rec = doc.members.find(m.id);
    return m.removed_at != 0 || (rec != doc.members.end() && !rec->second.origin.empty());
  });
  for (membership::MemberInfo& m : members) {
    AccessRow row{.id = m.id,
                  .fingerprint = m.fingerprint,
                  .color = m.color,
                  .self = m.is_self,
                  .kind = std::string(kMemberRow)};
    (m.claimed ? row.self_name : row.name) = std::move(m.name);
    PersonRights(row, in.at, *in.home.table);
    // Needs the rights set just before: on a note, the lock depends on whether the member reads.
    LockMember(row, in, folder);
    list.Add(std::move(row));
  }
}

void AddRoster(RowList& list, const ViewInputs& in, bool folder, const crdt::Doc& home) {
  for (notedoc::Person& p : notedoc::SortedPeople(notedoc::CountingPeople(home))) {
    // People with a member row are skipped, which is why this runs after AddMembers.
    if (!p.Live() || list.Listed(p.id)) continue;
    AccessRow row{.id = p.id,
                  .name = std::move(p.name),
                  .fingerprint = membership::Fingerprint(p.id),
                  .self = !in.self.empty() && p.id == in.self,
                  .kind = std::string(kRosterRow)};
    PersonRights(row, in.at, *in.home.table);
    if (!folder && row.read) FolderSetsIt(row, in.folder);
    // Uses |= so that a lock FolderSetsIt has just set on a note's row is kept.
    row.locked |= row.self || (folder && in.refused);
    list.Add(std::move(row));
  }
}

// A group person's display name: their row's name, else their fingerprint.
std::string PersonName(const RowList& list, const std::string& person) {
  auto found = list.people.find(person);
  if (found == list.people.end()) return membership::Fingerprint(person);
  const AccessRow& row = list.rows[found->second];
  if (!row.name.empty()) return row.name;
  return row.self_name.empty() ? row.fingerprint : row.self_name;
}

// Runs after the people have been added; before that, PersonName would find no rows and give
// fingerprints for everybody.
void AddGroups(RowList& list, const ViewInputs& in, bool folder) {
  for (const rights::NamedGroup& g : rights::SortedGroupSets(*in.home.table)) {
    AccessRow row{.id = g.id, .name = g.name, .kind = std::string(kGroupRow)};
    std::vector<std::string> people;
    people.reserve(g.people.size());
    for (const auto& [person, cap] : g.people) people.push_back(PersonName(list, person));
    // Sorted by the name shown, since the map is ordered by person id.
    std::sort(people.begin(), people.end());
    row.people = std::move(people);
    const GroupStanding standing = GroupStandingIn(in.at, g.id, g.people);
    SetRights(row, standing.reads, standing.role);
    row.from = standing.from;
    // On a note a group's row is locked whether the group reads or not, unlike a person's, which
    // stays open for sharing when they do not read.
    if (!folder) {
      FolderSetsIt(row, in.folder);
    } else if (in.refused) {
      row.locked = true;
    }
    list.Add(std::move(row));
  }
}

// The people and open invitations of one share; whether this person may name people in it.
bool AddShare(RowList& list, const ShareOf& share, const membership::ScopeAudiences& audiences) {
  const bool may_name = audiences.MayNameIn(share.scope);
  const membership::ShareAudience a = audiences.AudienceOf({share.scope});
  const bool through = !share.from.empty();
  for (const membership::SharePerson& person : a.people) {
    if (person.me) continue;
    // Somebody already listed keeps the rights their row shows; the share just adds its scope. The
    // first share wins, and SharesOf lists the item's own shares first, so a share through a
    // folder above does not replace one of the item itself.
    if (auto found = list.people.find(person.id); found != list.people.end()) {
      AccessRow& row = list.rows[found->second];
      if (row.scope.empty()) row.scope = person.scope;
      continue;
    }
    AccessRow row{.id = person.id,
                  .name = person.name,
                  .self_name = person.self_name,
                  .fingerprint = person.fingerprint,
                  .kind = std::string(kGuestRow),
                  .scope = person.scope,
                  .created = person.since,
                  .from = share.from};
    SetRights(row, true, person.role);
    // Tested before may_name, so the row names the folder where the share can be changed even if
    // this person may not name people in it either.
    if (through) {
      row.locked = true;
      row.why = fmt::format(kSharedThroughWhy, LastElement(share.from));
    } else if (!may_name) {
      row.locked = true;
      row.why = kNotYourShareWhy;
    }
    list.Add(std::move(row));
  }
  for (const membership::ShareInvite& invite : a.invites) {
    // `why` is set on unlocked rows too, because it explains the fixed role: an open invitation
    // can be cancelled but not given another role.
    AccessRow row{.id = invite.link,
                  .name = invite.name,
                  .kind = std::string(kInviteRow),
                  .scope = invite.scope,
                  .link = invite.link,
                  .created = invite.created,
                  .expires = invite.expires,
                  .from = share.from,
                  .locked = through || !may_name,
                  .role_fixed = true,
                  .why = std::string(kInvitationWhy)};
    SetRights(row, true, invite.role);
    list.Add(std::move(row));
  }
  return may_name;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const AccessRow& r) {
  w.BeginObject();
  w.Field("id", r.id).Field("name", r.name).Field("selfName", r.self_name);
  w.Field("fingerprint", r.fingerprint).Field("color", r.color).Field("self", r.self);
  w.Field("read", r.read).Field("comment", r.comment).Field("write", r.write);
  w.Field("manage", r.manage).Field("role", r.role).Field("kind", r.kind).Field("via", r.via);
  w.Field("people", r.people).Field("scope", r.scope).Field("link", r.link);
  w.Field("created", r.created).Field("expires", r.expires).Field("from", r.from);
  w.Field("locked", r.locked).Field("roleFixed", r.role_fixed).Field("why", r.why);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const AccessView& v) {
  w.BeginObject();
  w.Field("path", v.path).Field("folder", v.folder).Field("rows", v.rows);
  w.Field("mayManage", v.may_manage).Field("roles", v.roles).Field("linkRoles", v.link_roles);
  w.Field("scope", v.scope).Field("pending", v.pending);
  w.EndObject();
}

// Sets the role and all four flags together so they cannot disagree, and clears what an earlier
// call left. "commenter" gives read and comment; an empty role counts as "writer" and adds write;
// "admin" and above give all four. Without reading, the role is empty and each flag is false.
void SetRights(AccessRow& row, bool reads, std::string_view role) {
  row.read = reads;
  row.role.clear();
  row.comment = row.write = row.manage = false;
  if (!reads) return;
  row.role = role.empty() ? rights::kWriter : role;
  row.comment = row.role != rights::kReader;
  row.write = row.comment && row.role != rights::kCommenter;
  row.manage = rights::Rank(row.role) >= rights::kManageRank;
}

// For "hr/2024" the row's `from` takes the full path while the sentence names "2024". An empty
// folder is the vault as a whole, which has no name to put in, hence the other text.
void FolderSetsIt(AccessRow& row, std::string_view folder) {
  row.locked = true;
  row.from = folder;
  row.why = folder.empty() ? std::string(kVaultSetsWhy)
                           : fmt::format(kFolderSetsWhy, LastElement(folder));
}

GroupStanding GroupStandingIn(const FolderRights& at, const std::string& group,
                              const std::map<std::string, int>& people) {
  // A rule that lets the group read decides first, whatever its people can do on their own.
  if (const std::string* role = rights::RoleAmong(at.group_reads, at.group_roles, group)) {
    auto from = at.group_from.find(group);
    return {true, *role, from == at.group_from.end() ? "" : from->second};
  }
  // A folder is recorded but the group is not among the readers: a rule keeps it out, and its
  // people's rights are not asked.
  if (auto from = at.group_from.find(group); from != at.group_from.end()) {
    return {false, "", from->second};
  }
  // Without this an empty group would pass the loop below untouched and be reported as reading
  // with an empty role.
  if (people.empty()) return {};
  std::string lowest;
  for (const auto& [person, cap] : people) {
    const std::string* role = rights::RoleAmong(at.readers, at.roles, person);
    // One person who does not read is enough for the group as a whole not to count as reading.
    if (role == nullptr) return {};
    const std::string counted = role->empty() ? std::string(rights::kWriter) : *role;
    // The group is shown with what everyone in it can do: a writer, a commenter and an admin
    // together give "commenter".
    if (lowest.empty() || rights::Rank(counted) < rights::Rank(lowest)) lowest = counted;
  }
  return {true, lowest, ""};
}

// Keeps the order given and drops roles that manage: reader, commenter, writer and admin become
// the first three. No roles give no link roles.
std::vector<std::string> LinkRolesFor(const std::vector<std::string>& roles) {
  std::vector<std::string> out;
  for (const std::string& role : roles) {
    if (role == rights::kReader || role == rights::kCommenter || role == rights::kWriter) {
      out.push_back(role);
    }
  }
  return out;
}

// Orders by weight, then name, then id; the id settles equal names, so the order does not depend
// on how the rows were added.
void SortAccessRows(std::vector<AccessRow>& rows) {
  // The keys are computed once per row, not once per comparison.
  struct Keyed {
    int weight;
    std::string name;
    size_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keyed.push_back({Weight(rows[i]), NameKey(rows[i]), i});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    // Only the weights are swapped between the two sides, which sorts them downwards while name
    // and id go upwards. The ids are read from `rows`, so nothing may be moved out of it until the
    // sort is done.
    return std::tie(b.weight, a.name, rows[a.at].id) < std::tie(a.weight, b.name, rows[b.at].id);
  });
  std::vector<AccessRow> sorted;
  sorted.reserve(rows.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(rows[k.at]));
  rows = std::move(sorted);
}

// Gives the roles this person may hand out on a note; an empty list means they may not share it.
std::vector<std::string> VaultAccess::MayShareNote(const HomeRights::Reading& home,
                                                   const FolderRights& at) {
  const std::shared_ptr<const membership::VaultIdentity>& identity = p_.Identity();
  if (identity == nullptr || home.doc->founder.size() != 32) return {};
  int best = 0;
  // An identity can have several user ids in the home, and the strongest role among them counts.
  // Ids without a counting member are passed over.
  for (const std::string& id : membership::HomeUserIDs(*identity)) {
    const rights::Member* m = home.table->Counting(id);
    if (m == nullptr) continue;
    // Readers are filed under a person's key, not the member's own id, so the id has to be
    // translated first.
    const std::string* role = rights::RoleAmong(at.readers, at.roles, rights::PersonKeyOf(*m));
    if (role == nullptr) continue;
    best = std::max(best, role->empty() ? rights::Rank(rights::kWriter) : rights::Rank(*role));
  }
  // Sharing starts at "writer": somebody who reads or comments is offered nothing.
  if (best < rights::Rank(rights::kWriter)) return {};
  return LadderUpTo(best);
}

// Fails when the home document or its rules cannot be read, or when the item does not exist. A
// share that cannot be read does not fail the view.
base::Result<AccessView> VaultAccess::Access(std::string_view path, bool folder) {
  reconcile::Coordinator& vault = p_.Vault();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> home_doc, vault.records().PeekManifest());
  TAVRY_ASSIGN_OR_RETURN(HomeRights::Reading home, p_.Home().HomeReading());
  // `home` has been moved from after this line; what follows reads in.home.
  ViewInputs in{.home = std::move(home)};
  if (folder) {
    // The empty path is the vault as a whole and has no folder id to look up.
    if (!path.empty() && vault.folders().FolderIDAt(path).empty()) {
      return base::Error::New(std::string(membership::kNoSuchFolder));
    }
    in.folder = path;
  } else {
    const std::optional<vsync::NoteID> note = vault.notes().NoteIDForPath(std::string(path));
    if (!note) return base::Error::New("no such note: " + std::string(path));
    in.note = *note;
    // "hr/2024/a.md" is decided by "hr/2024", a note at the top by "", the vault itself.
    in.folder = rights::FolderPart(path);
  }
  // If the folder's rights cannot be had, in.at stays empty and the rows for members, roster and
  // groups show no access.
  if (auto at = p_.Home().FolderRightsAt(in.folder)) in.at = std::move(at->first);
  const std::shared_ptr<const membership::VaultIdentity>& identity = p_.Identity();
  if (identity != nullptr) in.self = identity->user.id.Hex();
  in.key_holders = membership::VaultKeyHolders(*in.home.table);

  AccessView view{.path = std::string(path), .folder = folder};
  if (folder) {
    // A refusal does not end the call: the view is still given, with its rows locked. When it is
    // allowed, the role handed back limits which roles are offered.
    const base::Result<std::string> manages = p_.MaySetRulesOn(*in.home.table, in.folder);
    in.refused = !manages.ok();
    if (manages.ok()) {
      view.may_manage = true;
      view.roles = LadderUpTo(rights::Rank(*manages));
    }
    // The plan is made from the same table as the rows, so the pending reason fits the rules
    // shown.
    for (const rights::FolderAction& a : p_.PlanWith(*in.home.table).actions) {
      if (a.path == in.folder) view.pending = a.why;
    }
  }
  RowList list{view.rows, {}};
  AddMembers(list, in, folder, p_.Home().Names(), vault.VaultId());
  AddRoster(list, in, folder, *home_doc);
  AddGroups(list, in, folder);

  const membership::ScopeAudiences audiences(vault, p_.Home().Names(), identity);
  const std::vector<ShareOf> shares = SharesOf(path, folder, in.note);
  std::vector<vsync::ScopeID> own;
  for (const ShareOf& share : shares) {
    // Noted before the manifest is read, so a share whose manifest cannot be read adds no rows but
    // still counts when the share target is chosen.
    if (share.from.empty()) own.push_back(share.scope);
    if (!vault.records().PeekScopeManifest(share.scope).ok()) continue;
    // AddShare has to stand first in the condition, because it also adds the rows. A share of a
    // folder above adds its people but does not make this item manageable.
    if (AddShare(list, share, audiences) && share.from.empty()) view.may_manage = true;
  }
  if (!folder) {
    // An empty list leaves may_manage as the shares have set it.
    if (std::vector<std::string> roles = MayShareNote(in.home, in.at); !roles.empty()) {
      view.may_manage = true;
      view.roles = std::move(roles);
    }
  }
  if (std::optional<vsync::ScopeID> target = audiences.ShareTarget(own)) {
    view.scope = base::Hex(*target);
  }
  // Waits until here because the roles come from the folder branch or the note branch above.
  view.link_roles = LinkRolesFor(view.roles);
  SortAccessRows(view.rows);
  return view;
}

// Lists the item's own shares first, with an empty `from`, then those of the folders above,
// nearest first. A scope found twice is listed once, under the first place it was found.
std::vector<ShareOf> VaultAccess::SharesOf(std::string_view path, bool folder,
                                           const vsync::NoteID& note) {
  reconcile::Coordinator& vault = p_.Vault();
  const membership::ScopeAudiences audiences(vault, p_.Home().Names(), p_.Identity());
  std::vector<ShareOf> out;
  std::set<vsync::ScopeID> listed;
  auto add = [&](const std::vector<membership::ScopeInfo>& scopes, std::string_view from,
                 auto&& keep) {
    for (const vsync::ScopeID& scope : membership::ScopeIDs(scopes)) {
      // A scope that `keep` turns down is not marked as listed, so one that holds the note through
      // a folder can still be added later under that folder's path.
      if (listed.contains(scope) || !keep(scope)) continue;
      listed.insert(scope);
      out.push_back({scope, std::string(from)});
    }
  };
  auto any = [](const vsync::ScopeID&) { return true; };
  if (folder) {
    add(audiences.FolderScopes(path), "", any);
  } else {
    const std::string hex = base::Hex(note);
    add(audiences.NoteScopes(note), "", [&](const vsync::ScopeID& scope) {
      auto manifest = vault.records().PeekScopeManifest(scope);
      if (!manifest.ok()) return false;
      const std::map<std::string, notedoc::ScopeNote> notes = notedoc::ScopeNotes(**manifest);
      auto entry = notes.find(hex);
      // Being in the manifest is not enough: the entry has to be live for the note's own sake, not
      // because a folder brought it in.
      if (entry == notes.end() || !entry->second.LiveVia(notedoc::kDirectReason)) return false;
      // A folder's scope holds the note as one of the folder's: sharing the note there would
      // hand out the whole folder.
      const std::map<std::string, notedoc::FolderGrant> grants = notedoc::ScopeFolders(**manifest);
      return std::none_of(grants.begin(), grants.end(),
                          [](const auto& g) { return g.second.Live(); });
    });
  }
  // A note's own folder comes first, a folder's parent.
  for (std::string_view above = rights::FolderPart(path); !above.empty();
       above = rights::FolderPart(above)) {
    // For "hr/2024/a.md" this runs for "hr/2024" and then "hr", and stops before the vault itself.
    add(audiences.FolderScopes(above), above, any);
  }
  return out;
}

// An empty `from` is what marks a share as the item's own; the order of SharesOf is kept.
std::vector<vsync::ScopeID> VaultAccess::OwnScopesOf(std::string_view path, bool folder,
                                                     const vsync::NoteID& note) {
  std::vector<vsync::ScopeID> out;
  for (const ShareOf& s : SharesOf(path, folder, note)) {
    if (s.from.empty()) out.push_back(s.scope);
  }
  return out;
}

}  // namespace tavry::sharing
