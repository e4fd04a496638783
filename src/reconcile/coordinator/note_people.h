// The people a note is offered to for mentions (the members of every scope that carries it, the
// people present, its recent editors), each with every id they appear under: what tells that two
// ids in a note's threads are one person. The membership code fills it; until it does, nobody is
// offered and only equal ids are one person.
//
// Thread safety: implementations are called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTE_PEOPLE_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTE_PEOPLE_H_

#include <string>
#include <vector>

#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct NotePerson {
  std::string id;                // the person's id, 32 lower-case hex digits
  std::vector<std::string> ids;  // every id the person appears under in the note's scopes
};

class NotePeopleSource {
 public:
  virtual ~NotePeopleSource() = default;
  virtual std::vector<NotePerson> NotePeople(const vsync::NoteID& note) = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTE_PEOPLE_H_
