// The vault's people from the page: the people view, a person removed from everything, a
// person's keys replaced, a person the vault expects, the people holding several keys, and this
// person's own ids for mentions.
#include <string>

#include "base/trim_space.h"
#include "people/mention_people.h"
#include "people/roster.h"
#include "people/vault_people.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// Written straight as text: the panel reads it after every change, and parsing it again would
// cost a tenth more.
base::Result<std::string> VaultPeopleText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  return PageText(membership::People(*c).VaultPeople());
}

base::Result<Json> RemovePersonEverywhereMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string person, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> failed,
                         membership::Roster(*c).RemovePersonEverywhere(person));
  return Json(failed);
}

base::Result<Json> ReplaceMemberKeyMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_RETURN_IF_ERROR(membership::People(*c).ReplaceMemberKey(key));
  return Json();
}

base::Result<Json> AddPendingPersonMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string role, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(std::string id, membership::People(*c).AddPendingPerson(
                                             std::string(base::TrimSpace(name)), role));
  return Json(id);
}

// An empty list, never none, also without an open vault.
base::Result<Json> PersonConflictsMethod(const MethodCall& m) {
  auto c = CallCoordinator(m);
  if (!c.ok()) return Json::array();
  return PageJson(membership::People(**c).PersonConflicts());
}

base::Result<Json> MyPersonIDsMethod(const MethodCall& m) {
  auto c = CallCoordinator(m);
  if (!c.ok()) return Json::array();
  return Json(membership::MentionPeople(**c).MentionTargets("me"));
}

constexpr MethodEntry kPeopleMethods[] = {
    {"VaultPeople", nullptr, {}, VaultPeopleText},
    {"RemovePersonEverywhere", RemovePersonEverywhereMethod, {}},
    {"ReplaceMemberKey", ReplaceMemberKeyMethod, {}},
    {"AddPendingPerson", AddPendingPersonMethod, {}},
    {"PersonConflicts", PersonConflictsMethod, {}},
    {"MyPersonIDs", MyPersonIDsMethod, {}},
};

}  // namespace

std::span<const MethodEntry> PeopleMethods() { return kPeopleMethods; }

}  // namespace tavry
