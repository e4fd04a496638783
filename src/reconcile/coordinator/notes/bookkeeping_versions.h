// Which versions of a note record where it is or what it carries rather than what it says: its
// head, its path, its attachments, its deletion, its comments and its restores. Histories and
// catch-ups leave them out.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_BOOKKEEPING_VERSIONS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_BOOKKEEPING_VERSIONS_H_

#include <string_view>

namespace tavry::reconcile {

inline bool IsBookkeeping(std::string_view summary) {
  for (std::string_view kind : {"head", "path", "assets", "delete", "comment", "restore"}) {
    if (summary == kind) return true;
  }
  return false;
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_BOOKKEEPING_VERSIONS_H_
