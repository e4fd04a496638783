// How tools read their arguments, and the one answer for a note an agent may not see.
//
//   int64_t limit = Num(args, "limit", 10);          // 7, "7", 7.9 and "0x7" alike
//   std::string query = TrimmedText(args, "query");
//   TAVRY_ASSIGN_OR_RETURN(std::string path, Resolve(call, TrimmedText(args, "note")));
//
// Thread safety: pure functions.
#ifndef TAVRY_AGENTDOOR_ARGS_H_
#define TAVRY_AGENTDOOR_ARGS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agentdoor/tool.h"
#include "app/agent.h"
#include "base/error.h"
#include "base/result.h"

namespace tavry::agentdoor {

// The one answer for a missing note and a note this connection may not read, so an agent cannot
// tell them apart; the HTTP routes answer it with 404.
inline const base::Error ErrNotFound =
    base::Error::New("no such note (or not one this connection may read)");
inline const base::Error ErrSayWhichNote = base::Error::New("say which note: its id or its path");

// The argument as an integer; `def` when it is missing, null, not a number or a text that begins
// with one, or a number outside the 64-bit range (NaN and the infinities too). A float is
// truncated toward zero; a text is read as a formatted scan reads one integer (blanks, a sign,
// a 0x, 0o, 0b or 0 prefix, "_" between digits), stopping where the number ends.
int64_t Num(const Args& args, std::string_view name, int64_t def);
// The integer a text begins with, as Num reads it; nothing when it begins with none or
// overflows.
std::optional<int64_t> ScanInt(std::string_view text);
// The argument as replacements: none when missing or null; "<name> must be a list of {old, new}"
// for anything but a list of objects. Texts other than strings read as "".
base::Result<std::vector<app::Edit>> Edits(const Args& args, std::string_view name);
// The argument when it is a string, else ""; as given.
std::string RawText(const Args& args, std::string_view name);
// The same with surrounding white space removed.
std::string TrimmedText(const Args& args, std::string_view name);
// The "folder" argument trimmed, without slashes at either end.
std::string FolderArg(const Args& args);
// ErrNotFound for app::ErrNotPermitted or app::ErrNoSuchNote (wrapped or not), else `err`.
base::Error Absent(const base::Error& err);
// The value, or an empty one when `r` failed: for facts whose absence a tool leaves empty.
template <typename T>
T ValueOrEmpty(base::Result<T> r) {
  return r.ok() ? std::move(r).value() : T{};
}

// The vault path of the note `reference` names: ErrSayWhichNote when blank, Absent's errors.
base::Result<std::string> Resolve(const Call& call, std::string_view reference);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_ARGS_H_
