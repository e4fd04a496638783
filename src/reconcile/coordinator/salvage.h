// The salvage area of a vault (".tavry/salvage"): notes set aside whole, plain files and
// unreadable chunks kept before they leave the vault, and the listing and recovery of set-aside
// notes, also without an open vault (the command-line doctor).
#ifndef TAVRY_RECONCILE_COORDINATOR_SALVAGE_H_
#define TAVRY_RECONCILE_COORDINATOR_SALVAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "localsettings/localsettings.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

inline constexpr std::string_view kUnsyncedFolder = "Unsynced notes";

// One set-aside note ("note.json" in its salvage folder).
struct Salvaged {
  std::string note;  // 32 lower-case hex digits
  std::string why;   // "purged elsewhere", "withdrawn", "history cut on another device"
  std::string path, title, scope;
  int64_t at = 0;     // Unix ms
  int64_t bytes = 0;  // the files under the note's salvage folder when the record was written
  friend bool operator==(const Salvaged&, const Salvaged&) = default;
};

std::string SalvagedJson(const Salvaged& s);
// Nothing for bytes that are not such a record.
std::optional<Salvaged> ParseSalvaged(std::string_view json);

// The set-aside notes under `salvage_dir`, newest first; a folder named by a note id whose record
// does not open is listed by the folder alone. Empty when the folder cannot be read.
std::vector<Salvaged> ListSalvaged(const std::string& salvage_dir, localsettings::Sealer* seal);

// The same for the vault folder `folder`, with no vault open.
std::vector<Salvaged> SalvagedIn(const std::string& folder);
// Moves a set-aside note of `folder` back into its store, then removes its salvage folder.
// "not a note id: %q"; "nothing set aside under %s"; the store's error.
base::Result<void> RecoverIn(const std::string& folder, const std::string& id);

// The file name in `dir` for an unsynced note: its title's file name ("note" when empty) with
// ".md" or ".svg", numbered "Plan (2).md" while taken.
std::string UnsyncedFileName(const std::string& dir, const NoteRecord& record);

// The total size of the regular files under `dir`.
int64_t BytesUnder(const std::string& dir);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SALVAGE_H_
