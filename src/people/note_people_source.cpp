/*
 * Maps a note's people to plain id groups: each call asks MentionPeople afresh and keeps just a
 * row's id and ids, dropping name, presence and edit time.
 */
#include "people/note_people_source.h"

#include <memory>

#include "people/mention_people.h"

namespace tavry::membership {

void NotePeopleOfVault::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  seams.people = std::make_shared<NotePeopleOfVault>(vault);
}

std::vector<reconcile::NotePerson> NotePeopleOfVault::NotePeople(const vsync::NoteID& note) {
  std::vector<reconcile::NotePerson> out;
  for (MentionPerson& p : MentionPeople(vault_).NotePeople(note)) {
    out.push_back({std::move(p.id), std::move(p.ids)});
  }
  return out;
}

}  // namespace tavry::membership
