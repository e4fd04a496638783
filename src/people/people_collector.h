// The people a note concerns, gathered from the scopes that know them: one person is known under
// a member id per scope, ids declared to be one person, and a person id on the roster. The
// collector joins all of a person's ids into one set and folds what each scope says of each id
// into one row with one name.
//
//   PeopleCollector c;
//   c.Add(member_id, {.name = {"Ann", false}, .reads = true, .active = true, .vouched = true});
//   c.Join(member_id, person_id);
//   std::vector<MentionPerson> rows = c.People(&present, &edits);
//
// Ids are compared byte by byte; the root of every set is the smallest id joined into it, so the
// same facts give the same rows whatever order they were joined in.
//
// Thread safety: none; a collector belongs to one call.
#ifndef TAVRY_PEOPLE_PEOPLE_COLLECTOR_H_
#define TAVRY_PEOPLE_PEOPLE_COLLECTOR_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "membership/scope_names.h"

namespace tavry::membership {

// One person a note concerns, as the page receives it.
struct MentionPerson {
  std::string id;                // the id chosen to stand for the person
  std::vector<std::string> ids;  // every id of the person, ascending
  std::string name;              // empty when none
  bool claimed = false;          // the name is the person's own
  bool me = false;
  bool can_read = false;  // a current member of a scope that carries the note
  bool present = false;   // a device of the person shows the note now
  int64_t edited_at = 0;  // the person's latest signed edit of the note, Unix ms; 0 for none
  friend bool operator==(const MentionPerson&, const MentionPerson&) = default;
};

void WriteJson(base::JsonWriter& w, const MentionPerson& p);

// What one scope says about one id.
struct PeopleFact {
  ResolvedName name;
  bool reads = false;    // a current member of a scope that carries the note
  bool active = false;   // a current member of that scope
  int64_t added_at = 0;  // the member's `AddedAt`
  bool me = false;       // this person's member id in that scope
  bool vouched = false;  // from a carrying scope, or this person's own fact
};

class PeopleCollector {
 public:
  // Appends the fact to the id's list, making the id its own set when it is new.
  void Add(const std::string& id, PeopleFact fact);
  // Puts the two ids into one set.
  void Join(const std::string& a, const std::string& b);
  // Whether the id has a fact.
  bool Knows(const std::string& id) const { return facts_.contains(id); }
  // One row per set of ids that have facts, sorted: those who can read first, this person last
  // among them, then by name in lower case (named before unnamed), then by id. Either argument
  // may be null.
  std::vector<MentionPerson> People(const std::set<std::string>* present,
                                    const std::map<std::string, int64_t>* edits);

 private:
  // The set's root, halving the path on the way; an unseen id becomes its own root.
  std::string Find(const std::string& id);

  std::map<std::string, std::string> parent_;
  std::map<std::string, std::vector<PeopleFact>> facts_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_PEOPLE_COLLECTOR_H_
