// The salvage area of a vault (".tavry/salvage"): notes set aside whole, plain files and
// unreadable chunks kept before they leave the vault, and the listing and recovery of set-aside
// notes, also without an open vault (the command-line doctor).
#ifndef TAVRY_RECONCILE_COORDINATOR_FILES_SALVAGE_H_
#define TAVRY_RECONCILE_COORDINATOR_FILES_SALVAGE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "localsettings/localsettings.h"
#include "reconcile/notestate/note_record.h"
#include "vsync/ids/ids.h"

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
// The same fields through the exact writer, for output that people and scripts read.
void WriteJson(base::JsonWriter& w, const Salvaged& s);
// Nothing for bytes that are not such a record.
std::optional<Salvaged> ParseSalvaged(std::string_view json);

// The set-aside notes under `salvage_dir`, newest first; a folder named by a note id whose record
// does not open is listed by the folder alone. Empty when the folder cannot be read.
std::vector<Salvaged> ListSalvaged(const std::string& salvage_dir, localsettings::Sealer* seal);

// The same for the vault folder `folder`, with no vault open.
std::vector<Salvaged> SalvagedIn(const std::string& folder);
// Moves a set-aside note of `folder` back into its store, then removes its salvage folder; a
// folder that keeps the note's last file text ("file") keeps that and its record, still listed,
// until discarded. "not a note id: %q"; "nothing set aside under %s"; ErrVaultBusy while a program
// has the vault open; the store's error.
base::Result<void> RecoverIn(const std::string& folder, const std::string& id);

// The file name in `dir` for an unsynced note: its title's file name ("note" when empty) with
// ".md" or ".svg", numbered "Plan (2).md" while taken.
std::string UnsyncedFileName(const std::string& dir, const NoteRecord& record);

// The total size of the regular files under `dir`.
int64_t BytesUnder(const std::string& dir);

class Coordinator;
struct VaultContext;

// The salvage folder of an open vault: notes set aside with a sealed record of why, files kept
// before they leave, and this device's last share time, which a wipe after revocation reads.
//
//   vault.salvage().SetAside("purged elsewhere", note);
//   for (const Salvaged& s : vault.salvage().SalvagedNotes()) ...
//
// Thread safety: any thread while the vault is open.
class SalvageBox {
 public:
  // TODO(split): `vault` gives the refreshed note records, which the settle makes, until they
  // have a home that facets reach.
  SalvageBox(VaultContext& cx, Coordinator& vault) : cx_(cx), vault_(vault) {}
  SalvageBox(const SalvageBox&) = delete;
  SalvageBox& operator=(const SalvageBox&) = delete;

  // The hidden directory's "salvage" folder.
  std::string SalvageDir() const;
  // Moves the note's chunks into its salvage folder with a sealed record of why.
  base::Result<void> SetAside(const std::string& why, const vsync::NoteID& note);
  std::vector<Salvaged> SalvagedNotes();
  // Takes a set-aside note back into the store; its salvage folder goes, but for a kept "file"
  // and its record (as RecoverIn). "not a note id: %q" for other text.
  base::Result<void> RecoverSalvaged(const std::string& id);
  base::Result<void> DiscardSalvaged(const std::string& id);
  // For a note that nothing held carries any more: when `owns` says this device owns the file at
  // the note's path, the file moves, sealed, into the note's salvage folder as "file" and leaves
  // the vault folder (an edit on disk not taken in yet lives on there). Nothing without a path
  // or a file. The sealing's or the removal's error, with the file where it was.
  base::Result<void> SetNoteFileAside(const vsync::NoteID& note,
                                      const std::function<bool(const std::string&)>& owns);
  // Once SetAside took a note's history: the note leaves the index and its note record.
  base::Result<void> LetGo(const vsync::NoteID& note);
  // Keeps `bytes`, sealed, under salvage/files/`rel`; a second copy replaces the first.
  base::Result<void> SetFileAside(const std::string& rel, std::string_view bytes);
  // The note's salvage folder, made (0700) when missing, with a record of a cut made on another
  // device unless one is there already (bytes 0). Never fails: when the folder cannot be made its
  // path is still given, and whoever writes into it fails there; a record that cannot be written
  // is left out.
  std::string SalvageDirForCut(const vsync::NoteID& note);
  // Replaces the record of the note's salvage folder `dir` with one of this device's own cut,
  // counting the bytes the folder holds now. A failure to write it is logged, never returned.
  void RecordOwnCut(const std::string& dir, const vsync::NoteID& note);
  // Records that this device shared its changes at `at` (Unix ms); written at most once a minute.
  void NoteShared(int64_t at);
  int64_t LastSharedAt() const;
  // Before a revoked device wipes the vault: writes every note this device wrote last since it
  // last shared into the visible folder "Unsynced notes"; the count written.
  base::Result<int> SalvageBeforeWipe();
  // Whether one of the note's heads was written by `device` without attestation.
  bool WroteTheNewest(const vsync::NoteID& note, const vsync::DeviceID& device);

 private:
  Salvaged RecordFor(std::string why, int64_t bytes, const vsync::NoteID& note) const;

  VaultContext& cx_;
  Coordinator& vault_;
  std::atomic<int64_t> shared_at_{0};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILES_SALVAGE_H_
