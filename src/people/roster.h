// The vault roster: the people of this vault, one signed entry each in the home membership
// document, listed with the held scopes each reaches; recording a person on it; keeping it whole
// after membership changes; and removing a person from everything at once.
//
//   Roster roster(vault);
//   std::vector<RosterEntry> rows = roster.VaultRoster().value();
//   std::vector<std::string> failed = roster.RemovePersonEverywhere(person).value();
//
// Only entries whose signature verifies under a certified adder are listed or counted, and a
// departure counts only when it is signed (notedoc/manifest/roster.h): a member who may merely
// write the membership document neither adds people nor marks them gone. Names that are not
// usable (scope_names.h) read as none.
//
// Thread safety: any thread while the vault is open; every write is one edit of the home
// document through the home rights.
#ifndef TAVRY_PEOPLE_ROSTER_H_
#define TAVRY_PEOPLE_ROSTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "people/people_reads.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

inline constexpr char kNotOnRoster[] = "this person is not on this vault's roster";

struct RosterEntry {
  std::string id, name, role;
  std::vector<std::string> folders;  // labels of the held scopes the id is a current member of
  int64_t added_at = 0, left_at = 0;
  bool self = false;
  bool pending = false;  // on the roster, holding no key anywhere yet
  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

void WriteJson(base::JsonWriter& w, const RosterEntry& e);

class Roster {
 public:
  explicit Roster(reconcile::Coordinator& vault) : reads_(vault) {}

  // The roster by name, then id; the load error of the home document.
  base::Result<std::vector<RosterEntry>> VaultRoster();
  // Records `id` (turned into its person id at home) with the name and role, signed by this
  // person; nothing without an identity, for a scope of another vault or an empty id, or when
  // the same live entry stands. A failure is logged ("[people] recording %s on the vault's
  // roster: %v").
  void RosterPut(const std::string& id, const std::string& name, const std::string& role,
                 const vsync::ScopeID& scope);
  // Puts every current member of a scope this person founded who is missing from the roster,
  // or has left it, back on it. Nothing without an identity, on a limited copy, or when the home
  // document does not load.
  void ReconcileRoster();
  // Removes every current key of the person from each held scope and from the vault, ends their
  // group memberships and marks them left; answers the labels of the places that failed (the
  // vault's folder name for the vault). kNotOnRoster for a person the home does not know, and
  // ErrOnlyOwnerOrAdmin, with nothing written, unless this person may remove every key of them.
  // The group and roster steps' errors are returned.
  base::Result<std::vector<std::string>> RemovePersonEverywhere(const std::string& person);

 private:
  PeopleReads reads_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_ROSTER_H_
