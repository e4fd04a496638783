/*
 * Finds the person set's entry with the same key as the manager's, lets the caller edit a copy of
 * it under the person lock, and publishes the set to this person's peers once it has been saved.
 */
#include "orgs/realm_entry.h"

#include <algorithm>

#include "identity/person_lock.h"
#include "identity/person_merge.h"

namespace tavry::orgs {

base::Result<bool> PutEntry(reconcile::PersonContext& person, const std::string& dir,
                            const RealmManager& m,
                            const std::function<bool(vsync::RealmEntry&)>& edit) {
  TAVRY_ASSIGN_OR_RETURN(identity::UpdatedSet updated,
                         identity::UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
                           auto held = std::find_if(
                               set.realms.begin(), set.realms.end(),
                               [&](const vsync::RealmEntry& e) { return e.SameKey(m.entry()); });
                           if (held == set.realms.end()) return false;
                           // The edit works on a copy, so one that sets fields and then returns
                           // false leaves the set as it was.
                           vsync::RealmEntry copy = *held;
                           if (!edit(copy)) return false;
                           *held = std::move(copy);
                           return true;
                         }));
  if (updated.saved) identity::PublishPersonEverywhere(person, dir);
  return updated.saved;
}

}  // namespace tavry::orgs
