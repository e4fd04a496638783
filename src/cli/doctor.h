// `tavry doctor`: checks a vault folder offline against its note files, repairs what can be
// repaired after the user says yes, compacts the stored packs, lists the notes a prune set aside
// and puts one of them back.
//
//   tavry doctor ~/Notes                      the report; exit 0 clean, 1 findings, 2 not checked
//   tavry doctor ~/Notes --repair             asks first; exit 0 when nothing is left, else 1
//   tavry doctor ~/Notes --repair --json --yes    the repair's result as JSON
//   tavry doctor ~/Notes --salvaged           then --recover <id> puts one back
//
// Everything, usage and errors alike, goes to the one output stream; the only input read is the
// answer to the question before a repair. Exit codes: 0 done, 1 findings remain or the repair was
// declined, 2 usage errors and anything that could not run.
//
// Thread safety: runs on the caller's thread; as the checks and repairs it calls.
#ifndef TAVRY_CLI_DOCTOR_H_
#define TAVRY_CLI_DOCTOR_H_

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::cli {

struct VaultArgs {
  std::string path;                     // as typed
  std::vector<std::string> flag_words;  // in order, a --recover value beside its flag
};

// The words after "doctor" sorted into the one vault path and the words for the flag parser:
// every word that begins with "-", and the word after "--recover" (or "-recover") when its value
// is not joined by "=". "doctor takes one vault path, got %q and %q"; "doctor needs the path to a
// vault".
base::Result<VaultArgs> SplitVaultArg(const std::vector<std::string>& words);

// Writes `value` as JSON indented by two blanks with a closing newline: 0, or 2 when the value
// cannot be written or the stream fails.
template <typename T>
int EmitJSON(std::ostream& out, const T& value) {
  base::JsonWriter w("  ");
  w.Value(value);
  auto text = w.Finish();
  if (!text.ok()) return 2;
  out << *text << "\n";
  out.flush();
  return out ? 0 : 2;
}

// Runs the command given the words after "doctor"; the exit code.
int Doctor(const std::vector<std::string>& words, std::ostream& out, std::istream& in);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_DOCTOR_H_
