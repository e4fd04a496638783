// The person set's read-modify-write under the person lock, the one way the set is changed, and
// the two halves of sealing "person.json" again when the device's protection changes.
//
//   auto updated = UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
//     return set.Merge(theirs);          // in memory only: no publishing, no lock, no waiting
//   });
//   if (updated.ok() && updated->saved) PublishPersonEverywhere(person, dir);
//
// Thread safety: any thread. An edit runs with the person lock held and must not take it
// (debug builds stop the program when it does).
#ifndef TAVRY_IDENTITY_PERSON_LOCK_H_
#define TAVRY_IDENTITY_PERSON_LOCK_H_

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

struct UpdatedSet {
  vsync::PersonSet set;  // as the edit left it
  bool saved = false;
};

// Loads the set of `dir`, runs `edit` on it and saves it when the edit reports a change; the
// edit is not called when loading fails. A failed save is returned and leaves the file whole.
base::Result<UpdatedSet> UpdatePersonSet(reconcile::PersonContext& person, const std::string& dir,
                                         const std::function<bool(vsync::PersonSet&)>& edit);

// The set of `dir`, read under the lock; its organisation chain pins are remembered.
base::Result<vsync::PersonSet> LoadPersonSetLocked(reconcile::PersonContext& person,
                                                   const std::string& dir);

// The same without a copy: the set as last read or written, never to be changed.
base::Result<std::shared_ptr<const vsync::PersonSet>> PeekPersonSetLocked(
    reconcile::PersonContext& person, const std::string& dir);

struct ResealRead {
  vsync::PersonSet set;
  bool exists = false;  // whether "person.json" exists
};
// For a change of protection: the set of the person's identity folder before the mode and key
// are switched; the set written again under the new ones after.
base::Result<ResealRead> ReadPersonSetForReseal(reconcile::PersonContext& person);
base::Result<void> WritePersonSetForReseal(reconcile::PersonContext& person,
                                           const vsync::PersonSet& set);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_LOCK_H_
