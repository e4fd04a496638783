// Who a note concerns, and whom a mention word names: the members of every scope that carries
// the note (and, when the note mentions somebody they do not hold, of further scopes until that
// somebody is found), each person folded into one row with one name, marked as able to read the
// note, present on it now, and when they last edited it. The same reading answers the vault's
// "mentions:" search operator.
//
//   MentionPeople people(vault);
//   std::vector<MentionPerson> rows = people.NotePeople(note);
//   std::vector<std::string> mine = people.MentionTargets("me");
//
// Every call reads the documents as the store holds them now; the name cache is not used, so
// rows follow the documents at once.
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_PEOPLE_MENTION_PEOPLE_H_
#define TAVRY_PEOPLE_MENTION_PEOPLE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "people/people_collector.h"
#include "people/people_reads.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

class MentionPeople {
 public:
  explicit MentionPeople(reconcile::Coordinator& vault) : reads_(vault) {}

  // The people of the note; none without a keyring.
  std::vector<MentionPerson> NotePeople(const vsync::NoteID& note);
  // The users heard on the note within the last 45 s; none without sync rounds.
  std::set<std::string> PresentUsers(const vsync::NoteID& note);
  // User id -> the time of their latest signed edit of the note, edits that only move, comment,
  // restore or keep the note's bookkeeping left out; none when its history cannot be read.
  std::map<std::string, int64_t> LastEdits(const vsync::NoteID& note);
  // Adds the members of the scope (the home one for the vault id) to the collector; nothing
  // when its membership document does not load. `reads`: the scope carries the note.
  void CollectScope(PeopleCollector& c, bool reads, const vsync::ScopeID& scope);
  // The ids a mention word stands for: this person's own for "me", "myself" and "ich" (any case,
  // blanks around), else every id of each person whose name contains the word; none for an
  // empty word.
  std::vector<std::string> MentionTargets(const std::string& word);
  // The ids the note at the vault-relative path mentions; none for a path without a note.
  std::vector<std::string> NoteMentionIDs(const std::string& path);
  // Every id this person is known under in the vault, ascending.
  std::vector<std::string> AllSelfIDs();

 private:
  PeopleReads reads_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_MENTION_PEOPLE_H_
