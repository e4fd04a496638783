// The person set as the vault engine reads and edits it (vault names, prior names, watches,
// forgotten and deleted marks), over "person.json" of the person's identity folder and under the
// person lock; Publish publishes the stored set everywhere.
//
//   identity::FolderPersonSets sets(person);
//   auto names = sets.Load();      // reconcile::PersonSet: one entry per vault
//
// Thread safety: any thread; Load and Update run under the person lock.
#ifndef TAVRY_IDENTITY_PERSON_SETS_H_
#define TAVRY_IDENTITY_PERSON_SETS_H_

#include <memory>

#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// The engine's view of a person set: its vault entries' names, marks and watches.
reconcile::PersonSet EngineView(const vsync::PersonSet& set);

class FolderPersonSets final : public reconcile::PersonSets {
 public:
  explicit FolderPersonSets(std::shared_ptr<reconcile::PersonContext> person)
      : person_(std::move(person)) {}
  // The identity folder's error, or the set's read error.
  base::Result<reconcile::PersonSet> Load() override;
  // Entries the edit adds are recorded with their names, marks and watches; whether it saved.
  base::Result<bool> Update(const std::function<bool(reconcile::PersonSet&)>& edit) override;
  void Publish() override;

 private:
  const std::shared_ptr<reconcile::PersonContext> person_;
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_SETS_H_
