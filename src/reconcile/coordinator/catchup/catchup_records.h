// What changed in a note or a folder since the person last looked, as the page shows it: who
// changed it, in how many versions, when, and (for a note) which lines came and went.
//
//   NoteCatchup c = Catchups::Of(vault).Catchup("Projects/Plan.md").value();
//   for (const CatchupChange& change : c.changes) banner += change.Who() + " changed this";
//
// Times are Unix milliseconds; authors are user ids as 32 lower-case hex digits, "" for versions
// that carry no signature.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_RECORDS_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tavry::reconcile {

// One run of consecutive versions by one author.
struct CatchupChange {
  std::string author, author_name;
  bool is_self = false;      // one of this person's own ids, from another device
  int64_t from = 0, to = 0;  // the run's first and last version
  int versions = 0;
  std::vector<std::string> added, removed;
  bool truncated = false;  // the catch-up's line budget ran out while listing this run
  // "you", else the author's name, else "someone".
  std::string Who() const;
  friend bool operator==(const CatchupChange&, const CatchupChange&) = default;
};

struct NoteCatchup {
  std::string rel, title;
  // The person had not seen the note before, or their mark could not be placed in its history;
  // nothing is listed then.
  bool unseen = false;
  std::string seen;  // the version they had seen: one change hash in hex
  int64_t seen_at = 0;
  std::vector<CatchupChange> changes;  // oldest first
  friend bool operator==(const NoteCatchup&, const NoteCatchup&) = default;
};

struct FolderNote {
  std::string rel, title;
  bool created = false;  // its first content version is newer than the folder's seen mark
  int versions = 0;      // this author's counted versions of it
  int64_t at = 0;        // this author's latest of them
  friend bool operator==(const FolderNote&, const FolderNote&) = default;
};

struct FolderAuthor {
  std::string author, author_name;
  int64_t from = 0, to = 0;  // over their notes' `at`
  std::vector<FolderNote> notes;
  friend bool operator==(const FolderAuthor&, const FolderAuthor&) = default;
};

struct FolderCatchup {
  std::string rel;
  bool unseen = false;  // the person never looked at this folder; nothing is listed then
  int64_t seen_at = 0;  // changes are counted from here
  std::vector<FolderAuthor> authors;
  int64_t more = 0;  // changed notes left out beyond the newest 40
  friend bool operator==(const FolderCatchup&, const FolderCatchup&) = default;
};

// The record's fields without braces, for replies that extend it.
void WriteCatchupFields(base::JsonWriter& w, const NoteCatchup& c);
void WriteJson(base::JsonWriter& w, const NoteCatchup& c);
void WriteJson(base::JsonWriter& w, const CatchupChange& c);
void WriteJson(base::JsonWriter& w, const FolderNote& n);
void WriteJson(base::JsonWriter& w, const FolderAuthor& a);
void WriteJson(base::JsonWriter& w, const FolderCatchup& c);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_RECORDS_H_
