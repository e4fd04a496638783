// VaultSettings: this device's settings of one vault ("settings.json"), the pinned notes (kept in
// the local settings, so that a pinned note is found again by its id) and the note references
// both are stored as.
//
//   TAVRY_ASSIGN_OR_RETURN(Settings s, vault->settings().Pin("Projects/plan.md"));
//   std::string last = vault->settings().CurrentSettings().last_open_note;
//
// Thread safety: any thread. The settings are kept under the vault's lock of its state files;
// the note-identity provider is asked with that lock held, never the other way.
#ifndef TAVRY_VAULT_SETTINGS_H_
#define TAVRY_VAULT_SETTINGS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/result.h"
#include "localsettings/localsettings.h"
#include "vault/providers.h"

namespace tavry::vault {

class Vault;

// A note or folder as the vault's state files keep it: by its id when the engine knows one (so it
// is found again after a move), else by its path. JSON: {"id": ...}, else the path as a string.
using Ref = localsettings::Ref;

// The daily-notes folder when the settings name none.
inline constexpr std::string_view kDefaultDailyFolder = "Daily Notes";

// This device's settings of the vault. JSON keys (all five always written): "dailyNotesFolder",
// "templatesFolder", "pinned" ([] when empty), "lastOpenNote", "dailyScrollDate".
struct Settings {
  std::string daily_notes_folder = std::string(kDefaultDailyFolder);  // never empty once loaded
  std::string templates_folder;     // "" when the user has set none
  std::vector<std::string> pinned;  // vault paths of pinned notes, in sidebar order
  std::string last_open_note;       // "" when none, or when its reference no longer resolves
  std::string daily_scroll_date;    // kept exactly as the daily-notes view stored it
  friend bool operator==(const Settings&, const Settings&) = default;
};
void WriteJson(base::JsonWriter& w, const Settings& s);

// The failure of a settings change on a device that cannot save "settings.json" (it is sealed
// with a key this device lacks); the change stays in memory for as long as the vault is open.
inline const base::Error ErrSettingsReadOnly = base::Error::New(
    "vault: settings.json is sealed with a key this device lacks; the change is not saved");

class VaultSettings {
 public:
  // `vault` owns the settings and outlives them; `mu` is its lock of the state files.
  VaultSettings(Vault& vault, base::SharedMutex& mu) : vault_(vault), mu_(mu) {}
  VaultSettings(const VaultSettings&) = delete;
  VaultSettings& operator=(const VaultSettings&) = delete;

  Settings CurrentSettings() const;
  // Lets `change` edit the settings under their lock (it must not call back into the vault's
  // settings), then saves them. On a failed save, or with ErrSettingsReadOnly, the change stays
  // in memory and the error is returned.
  base::Result<Settings> UpdateSettings(const std::function<void(Settings&)>& change);
  // Whether "settings.json" was found sealed for another device (or another file) at open.
  bool SettingsReadOnly() const;
  // The pinned list, changed in the local settings file and then in memory: `rel` appended
  // unless pinned; every entry equal to `rel` removed; the entries of `order` that are pinned
  // first (each once), the rest after in their order. A failed write changes nothing.
  base::Result<Settings> Pin(std::string_view rel);
  base::Result<Settings> Unpin(std::string_view rel);
  base::Result<Settings> SetPinOrder(const std::vector<std::string>& order);
  // The pinned entry equal to `from` becomes `to` (a rename of one note).
  base::Result<Settings> RenamePinned(std::string_view from, std::string_view to);
  // The reference of a path: its id from the note-identity provider, else the path; the empty
  // path gives the empty reference.
  Ref RefFor(std::string_view path) const;
  // The path of a reference: its path when it has no id, else the provider's path for the id,
  // else "".
  std::string PathOf(const Ref& ref) const;
  // RefFor of each path, empty references dropped; PathOf of each reference, empty paths dropped.
  std::vector<Ref> RefsFor(const std::vector<std::string>& paths) const;
  std::vector<std::string> PathsOf(const std::vector<Ref>& refs) const;
  // Sets the note-identity provider, then resolves the stored pinned list and last open note again.
  void SetNoteIdentity(std::shared_ptr<NoteIdentity> p);

 private:
  friend class Vault;      // loads the settings once at open
  friend class NoteMoves;  // the pins follow a move
  base::Result<void> LoadSettings();
  base::Result<void> SaveSettingsLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // A copy of the settings, the last open note at its note's current path.
  Settings SettingsLocked() const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  std::vector<std::string> LoadPinnedLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<Settings> UpdatePinned(const std::function<void(std::vector<std::string>&)>& mutate);

  Vault& vault_;
  base::SharedMutex& mu_;
  Settings settings_ ABSL_GUARDED_BY(mu_);
  // The last open note as stored, by its id where known: read back through the note's current
  // path, so that it follows renames and moves.
  Ref last_open_ ABSL_GUARDED_BY(mu_);
  bool settings_read_only_ ABSL_GUARDED_BY(mu_) = false;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_SETTINGS_H_
