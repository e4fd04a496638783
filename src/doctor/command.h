// The command line's "doctor" word: checks the vault folder it is given and prints the report.
//
//   tavry doctor ~/Notes            one line per finding; exit 0 healthy, 1 with findings,
//                                   2 when the vault could not be checked
//   tavry doctor ~/Notes --json     the report as JSON; exit 0
//   tavry doctor ~/Notes --repair --yes [--json]
//                                   repairs what a check finds; the repair's result (as JSON:
//                                   exit 0), else its failures and what is left: exit 0 when
//                                   nothing is, 1 otherwise, 2 when it could not run
//   tavry doctor ~/Notes --compact   rewrites the packs without superseded records and says how
//                                   much it reclaimed: exit 0, 2 when it could not run
//
// Thread safety: as Check.
#ifndef TAVRY_DOCTOR_COMMAND_H_
#define TAVRY_DOCTOR_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

#include "doctor/report.h"

namespace tavry::doctor {

// One line per finding: its kind, its path (else its note id) and its detail, tab-separated.
void PrintText(const Report& r, std::ostream& out);

// The words after "doctor": the vault folder, optionally "--json", and "--repair" with "--yes"
// (either alone prints `usage`), or "--compact" (with "--yes" at most). Anything else prints
// `usage` and answers 2.
int RunCommand(const std::vector<std::string>& words, const std::string& usage, std::ostream& out);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_COMMAND_H_
