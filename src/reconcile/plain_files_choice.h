// This device's recorded plain-files choice for a vault folder: whether note files are kept on
// disk beside the store. The choice is "plaintextFiles" of the folder's local settings, read and
// written through the folder's state sealer; absent means undecided, and undecided means off.
//
//   bool plain = DecidePlainFiles(root, &seal);   // records off when undecided
#ifndef TAVRY_RECONCILE_PLAIN_FILES_CHOICE_H_
#define TAVRY_RECONCILE_PLAIN_FILES_CHOICE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "localsettings/localsettings.h"

namespace tavry::reconcile {

inline constexpr bool kPlainFilesDefault = false;

inline const base::Error ErrNotAWaitingFolder =
    base::Error::New("reconcile: that folder is not a folder of notes waiting to become a vault");

// The walk's rule for the vault-relative directory `rel`: hidden directories and the top-level
// attachments folder hold no notes. The root itself ("") is never skipped.
bool SkipVaultDir(std::string_view rel);

// The recorded choice; nothing when undecided. The local settings' read error.
base::Result<std::optional<bool>> ReadPlainFiles(const std::string& root,
                                                 localsettings::Sealer* seal);

// The choice for an opening vault: the recorded one, else the default, which is then recorded
// (a failure logged). Unreadable settings are logged, count as the default and are left as they
// are.
bool DecidePlainFiles(const std::string& root, localsettings::Sealer* seal);

// The recorded choice of the vault folder at `root`, else the default; for callers without an
// open vault (the vault host before opening, the doctor).
bool LoadPlainFiles(const std::string& root);

// Records the choice, keeping every other local setting.
base::Result<void> PersistPlainFiles(const std::string& root, localsettings::Sealer* seal,
                                     bool value);

// A vault folder: its hidden directory holds "keyring.json" or "sync".
bool IsVaultFolder(const std::string& dir);
// Whether the folder tree holds a note file (".md" or ".svg", any case) outside hidden
// directories and the top-level attachments folder. Unreadable entries are passed over.
bool FolderHoldsNotes(const std::string& dir);
// How many Markdown notes of the folder tree (as FolderHoldsNotes looks) have no "id" in their
// front matter: the notes that get an "id:" line once the folder becomes a vault. A note whose
// head cannot be read counts as one without.
int64_t NotesWithoutID(const std::string& dir);
// A folder of notes waiting to become a vault: not a vault folder, no recorded choice (an
// unreadable one counts as recorded), and it holds notes. Such a folder becomes a vault only
// with plain files on, so that its files stay the notes' readable copies.
bool NeedsPlainFilesChoice(const std::string& dir);
// Records "on" for a folder of notes waiting to become a vault; ErrNotAWaitingFolder for any
// other folder, the write's error otherwise.
base::Result<void> ChoosePlainFilesForFolder(const std::string& dir);

// Records the default when the folder has no choice yet; a recorded choice stays. Unreadable
// settings are logged and left alone ("[files] the plaintext-files choice could not be read, so
// none was written: <error>"), which is no failure; the write's error is returned.
base::Result<void> RecordUndecidedPlainFiles(const std::string& root, localsettings::Sealer* seal);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_PLAIN_FILES_CHOICE_H_
