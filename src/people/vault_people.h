// The people of a vault as its people view shows them: the member rows, the invitations waiting,
// the roster, this person's role and the roles they may grant; the people who hold more than one
// key and the replacement of such keys; a person the vault expects before they join; and the
// names of authors with this person's own keys, for catch-up.
//
//   People people(vault);
//   VaultPeopleView view = people.VaultPeople();
//   std::string id = people.AddPendingPerson("Ann", "writer").value();
//
// Thread safety: any thread while the vault is open. ReplaceMemberKey blocks its caller for up
// to 30 s while the key rotates on a background task of the vault.
#ifndef TAVRY_PEOPLE_VAULT_PEOPLE_H_
#define TAVRY_PEOPLE_VAULT_PEOPLE_H_

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "membership/members_list.h"
#include "membership/scopes/share_records.h"
#include "people/people_reads.h"
#include "people/roster.h"
#include "reconcile/coordinator/records/settings_doc.h"

namespace tavry::membership {

inline constexpr char kOnlyVaultManagers[] = "only an owner or an admin of the vault may do this";
inline constexpr char kKeyNotRotatedYet[] =
    "the key was removed, but the vault's key has not rotated yet; try the invitation again in a "
    "moment";

struct PersonConflict {
  std::string person, name;
  std::vector<std::string> keys;  // the person's counting keys, ascending
  friend bool operator==(const PersonConflict&, const PersonConflict&) = default;
};

struct VaultPeopleView {
  std::vector<MemberInfo> members;
  std::vector<ShareInvite> invites;
  std::string my_role;
  std::vector<std::string> roles;  // the roles this person may grant, from "reader" up
  bool may_manage = false;
  reconcile::ProtectionPolicy protection;
  std::vector<RosterEntry> roster;
};

// Member key -> display name, and the member keys that are this person's own.
struct AuthorIndex {
  std::map<std::string, std::string> names;
  std::set<std::string> mine;
};

void WriteJson(base::JsonWriter& w, const MemberInfo& m);
void WriteJson(base::JsonWriter& w, const PersonConflict& c);
void WriteJson(base::JsonWriter& w, const VaultPeopleView& v);

class People {
 public:
  explicit People(reconcile::Coordinator& vault) : reads_(vault) {}

  // The people holding more than one counting key, by person key; none when the home document
  // does not load.
  std::vector<PersonConflict> PersonConflicts();
  // Records a new person expected at `role`, signed by this identity; their new person key.
  // "%q is not a role", kOnlyVaultManagers, kNotAboveOwnRole, no signing key, the edit's errors.
  base::Result<std::string> AddPendingPerson(const std::string& name, const std::string& role);
  // Removes every counting key of the person `key` names, keeping their groups, then waits for
  // the home key to rotate past them: every 20 ms, at most `limit`. Success at once for a person
  // without keys; ErrOnlyOwnerOrAdmin, with nothing removed, unless this person may remove every
  // key of them; the first removal's error; kKeyNotRotatedYet after the limit.
  base::Result<void> ReplaceMemberKey(const std::string& key,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30));
  AuthorIndex Authors();
  VaultPeopleView VaultPeople();

 private:
  PeopleReads reads_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_VAULT_PEOPLE_H_
