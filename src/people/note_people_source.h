// The people of a note as the comment threads ask for them: which ids in a note's threads are one
// person. Installed as the vault's people source when the vault opens.
//
//   NotePeopleOfVault::AttachTo(vault, seams);
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_PEOPLE_NOTE_PEOPLE_SOURCE_H_
#define TAVRY_PEOPLE_NOTE_PEOPLE_SOURCE_H_

#include <vector>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/note_people.h"

namespace tavry::membership {

class NotePeopleOfVault final : public reconcile::NotePeopleSource {
 public:
  explicit NotePeopleOfVault(reconcile::Coordinator& vault) : vault_(vault) {}
  static void AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);

  // Every person of the note with each id they appear under.
  std::vector<reconcile::NotePerson> NotePeople(const vsync::NoteID& note) override;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_NOTE_PEOPLE_SOURCE_H_
