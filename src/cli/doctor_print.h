// What `tavry doctor` prints for a person: a check's findings grouped by kind under a headline,
// the outcome of a repair, and the notes a prune set aside.
//
//   PrintReport(std::cout, doctor::Check(root));
//   //   Checked /home/me/Notes
//   //     20 note file(s), 20 document(s)
//   //
//   //   1 problem:
//   //
//   //     1 note where the saved history does not match the file (repairable)
//   //       Plan.md                                  the document is 12 bytes behind the file
//
// Paths, details, titles and reasons come from the vault's files, which other people write in a
// shared vault: they are printed with their control characters as "\xNN", so that they cannot
// drive the terminal or break a line.
//
// Thread safety: pure functions of their arguments and the stream.
#ifndef TAVRY_CLI_DOCTOR_PRINT_H_
#define TAVRY_CLI_DOCTOR_PRINT_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/compact.h"
#include "doctor/repair.h"
#include "doctor/report.h"
#include "reconcile/coordinator/files/salvage.h"

namespace tavry::cli {

// The findings of one kind, in the report's order.
struct FindingGroup {
  std::string kind;
  std::vector<doctor::Finding> items;
};

// The groups of the known kinds in their fixed order, each only when not empty; then the groups
// of other kinds in the order they first appear.
std::vector<FindingGroup> GroupFindings(const std::vector<doctor::Finding>& findings);

// The group's heading: the kind's headline with the counted noun, or an unknown kind's own text.
std::string Headline(std::string_view kind, size_t count);

// "1 problem", "0 problems", "2 problems".
std::string Plural(size_t count, std::string_view singular, std::string_view plural);

// The report as a person reads it: "Could not check ..." for an incomplete one, else the counts
// and the groups, and the command that repairs what can be.
void PrintReport(std::ostream& out, const doctor::Report& r);

// What a repair of `before` did: what is reported now, the notes rebuilt, those still reported
// and the repairs that failed.
void PrintRepair(std::ostream& out, const doctor::Report& before,
                 const doctor::RepairResult& result);

// "Reclaimed %.1f kB from %d notes." (kB of 1000 bytes, "1 note"), or "Nothing to reclaim.".
void PrintCompacted(std::ostream& out, const doctor::Compacted& done);

// The set-aside notes, newest first as given, with the command that puts one back in the vault
// `typed_path` (the path as the user typed it). Dates are local time.
void PrintSalvaged(std::ostream& out, const std::vector<reconcile::Salvaged>& notes,
                   std::string_view typed_path);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_DOCTOR_PRINT_H_
