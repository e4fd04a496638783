// Vault groups: named sets of people, recorded by signed statements in the home membership
// document, that folder rules may name instead of each person. The view lists every group with
// its people and the folders whose rules name it; ApplyGroup creates, renames or deletes a group
// and sets its people, first telling in plain English what the change will do (group_sentences.h).
//
//   VaultGroups groups(permissions);
//   GroupApplied preview = groups.ApplyGroup({.id = "", .name = "Editors", .people = {ann}}, true);
//   GroupApplied done = groups.ApplyGroup(change, false);   // signs and records it
//
// Every statement is signed by this person's user in the vault; memberships they add give at most
// their own rank, and the preview shows roles capped so. Retirements are signed too.
//
// Thread safety: as VaultPermissions; no lock of its own.
#ifndef TAVRY_MEMBERSHIP_VAULT_VAULT_GROUPS_H_
#define TAVRY_MEMBERSHIP_VAULT_VAULT_GROUPS_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "membership/vault/folder_permissions.h"

namespace tavry::membership {

inline constexpr std::string_view kMayNotManageGroups =
    "only an owner or an admin of this vault can make or change its groups";
inline constexpr std::string_view kGroupNeedsName = "a group needs a name";

// A change the page asks for: `people` is the complete set the group is to hold.
struct GroupChange {
  std::string id;  // "" asks for a new group
  std::string name;
  std::vector<std::string> people;
  bool del = false;
  bool realm = false;  // the id comes from an organisation: an unknown id creates the group
};

struct GroupOutcome {
  std::vector<std::string> steps;
  std::string id;
  int settled = 0;  // the affected folders counted as brought in line
};

// How a group change brings the folders it affects in line, given by the sharing that owns the
// folders' shares: the folder's shares to its readers, and one folder plan applied. Either
// empty: the affected folders are only counted.
struct FolderSettling {
  std::function<base::Result<void>(const std::string& path)> reconcile_shares;
  std::function<base::Result<void>(const std::string& path)> apply_plan;
};

// The outcome and how the change ended: a failure keeps the steps collected until then.
struct GroupApplied {
  GroupOutcome outcome;
  base::Result<void> status;
};

struct GroupPerson {
  std::string id, name;
  bool claimed = false;
  std::string fingerprint;
  bool self = false;
};

struct GroupUse {
  std::string path;
  bool allow = false;
  std::string role;
};

struct GroupInfo {
  std::string id, name;
  std::vector<GroupPerson> people;
  std::vector<GroupUse> folders;
};

struct GroupsView {
  std::vector<GroupInfo> groups;
  std::vector<GroupPerson> candidates;
  bool may_manage = false;
};

// The page's forms; every list is an array, also when empty.
void WriteJson(base::JsonWriter& w, const GroupOutcome& o);
void WriteJson(base::JsonWriter& w, const GroupPerson& p);
void WriteJson(base::JsonWriter& w, const GroupUse& u);
void WriteJson(base::JsonWriter& w, const GroupInfo& g);
void WriteJson(base::JsonWriter& w, const GroupsView& v);

// A person's label in lists: the name in lower case, else the fingerprint.
std::string GroupPersonLabel(const GroupPerson& p);

class VaultGroups {
 public:
  // REQUIRES: `permissions` outlives the value.
  explicit VaultGroups(VaultPermissions& permissions, FolderSettling settling = {})
      : p_(permissions), settling_(std::move(settling)) {}

  base::Result<GroupsView> Groups();
  // Previews, or records and then brings every folder whose readers or roles it changes in line
  // through `settling`: "the group is recorded, but these folders could not be changed to
  // match: %s" with the folders' failures joined by "; ".
  GroupApplied ApplyGroup(const GroupChange& change, bool preview);
  // Ends, signed and in one edit, every group membership of the person (a member leaving the
  // vault).
  base::Result<void> RetireGroupMemberships(const std::string& person);

  // The people who can be put into groups: the home's own members not removed, then the roster's
  // people who have not left, named as the roster names them; by label.
  std::vector<GroupPerson> GroupCandidates(const rights::Membership& m);
  // A person key's text in sentences: the candidate's name, else their fingerprint, else the
  // key's short form.
  std::function<std::string(const std::string&)> PeopleNames(const rights::Membership& m);
  // Live registered folders by id.
  std::map<std::string, std::string> FolderPathsByHex();

 private:
  struct Decided;
  base::Result<bool> Record(const Decided& d, const rights::RuleTable& table);

  // The affected folders' shares and keys brought in line, parents first, each counted in
  // `outcome`; the failures noted as "%s: %v". The plan's error when it cannot be read.
  base::Result<std::vector<std::string>> Settle(const std::vector<std::string>& folders,
                                                GroupOutcome& outcome);

  VaultPermissions& p_;
  const FolderSettling settling_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_VAULT_GROUPS_H_
