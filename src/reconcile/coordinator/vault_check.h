// The records of a vault check: what it found, and what a repair could not mend.
//
//   VaultReport report;
//   coordinator.folders().AuditPlacement(report);  // appends the "unplaced-note" findings
//   // one RepairFailure per note left as it was:
//   auto failures = coordinator.folders().RepairUnplaced(notes);
#ifndef TAVRY_RECONCILE_COORDINATOR_VAULT_CHECK_H_
#define TAVRY_RECONCILE_COORDINATOR_VAULT_CHECK_H_

#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tavry::reconcile {

struct Finding {
  std::string kind;    // "unplaced-note", ...
  std::string path;    // the note's path, or the recorded one of a deleted note without one
  std::string note;    // 32 lower-case hex digits
  std::string detail;  // in the interface language
  bool repairable = false;
  bool keepable = false;
  friend bool operator==(const Finding&, const Finding&) = default;
};
// {"kind", "path", "note", "detail", "repairable", "keepable"}; "path" and "note" left out when
// empty, "keepable" when false.
void WriteJson(base::JsonWriter& w, const Finding& f);

struct VaultReport {
  std::vector<Finding> findings;
};

struct RepairFailure {
  std::string path;  // empty for a note with no path in the index
  std::string detail;
  friend bool operator==(const RepairFailure&, const RepairFailure&) = default;
};
// {"path", "detail"}.
void WriteJson(base::JsonWriter& w, const RepairFailure& f);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VAULT_CHECK_H_
