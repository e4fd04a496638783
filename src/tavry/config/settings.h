// The accessors the rest of the program reads and changes the settings file through.
//
//   RememberVault("/home/ana/Notes");
//   ThemeChoice t = ThemePrefs();            // {"system", true, 260} with no file
//
// Every setter is one change through UpdateAppConfig; a setter said to store "when changed"
// writes nothing when the stored value is already the same. Getters read the file without a lock.
// Thread safety: all functions may be called from any thread.
#ifndef TAVRY_TAVRY_CONFIG_SETTINGS_H_
#define TAVRY_TAVRY_CONFIG_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry {

inline constexpr double kDefaultHue = 260;
inline constexpr char kDefaultNode[] = "relay.tavry.app:9443";
inline constexpr char kDefaultSite[] = "https://tavry.app";

// Puts the folder first among the recent vaults, dropping every other entry equal to it.
void RememberVault(const std::string& folder);
// Drops every entry equal to the folder, and its access record.
void ForgetVault(const std::string& folder);
// The recent vaults whose folder still exists or that keep a non-empty access record; stores the
// shortened list when any entry was dropped.
std::vector<std::string> RecentVaults();
// The recent vaults whose folder holds ".tavry/keyring.json".
std::vector<std::string> HeldVaults();
// A vault folder moved: its entries in the recent and open vaults, its hue and the capture vault
// follow it; nothing else changes.
void RelocateVaultConfig(const std::string& from, const std::string& to);
void RememberOpenVaults(const std::vector<std::string>& folders);

struct VaultHueChoice {
  bool own = false;  // false: `hue` is the theme's
  double hue = kDefaultHue;
};
// The vault's own hue when one in [0, 360) is stored, else the theme hue.
VaultHueChoice VaultHue(const std::string& folder);
// `set`: stores the hue for the folder; otherwise removes its entry.
void SetVaultHue(const std::string& folder, bool set, double hue);

// TAVRY_CLOUD_ADDR when set and not empty, else the stored address, else kDefaultNode.
std::string CloudUrl();
// Whether the person named `address` as their node: TAVRY_CLOUD_ADDR or, when that is unset or
// empty, the stored address is it. kDefaultNode reached only because nothing is named is not.
bool NodeChosen(std::string_view address);
void SetCloudUrl(const std::string& address);

struct ThemeChoice {
  std::string mode;  // "light", "dark" or "system"
  bool dark = true;
  double hue = kDefaultHue;
};
// With nothing ever chosen: "system", dark, 260. Otherwise light is never dark, dark always is,
// and system follows the dark flag a window last reported.
ThemeChoice ThemePrefs();
// The caller has checked the values.
void SetThemePrefs(const std::string& mode, bool dark, double hue, double tint);
void RememberThemeDark(bool dark);

void SetNotifyPrefs(bool hide_titles, bool in_front);
void SetFastSyncPref(bool on);
void SetPushPref(bool on);
void SetUnlinkedMentionsShown(bool shown);
void SetPresencePrefs(bool publish, bool show_others);
// Stores the name, also an empty one (which differs from none).
void SetPersonName(const std::string& name);
void SetPaneLayout(bool nav_collapsed, bool right_collapsed);
void SetTextZoom(double zoom);
// Stores both, then applies the language they resolve to.
void SetLanguagePrefs(const std::string& language, const std::string& system_language);
// Sets the interface language from the stored choice, the language the page reported and the
// system's own list.
void ApplyLanguage();
void SetToolbarSwipeSeen();
void SetSlashMenuOn(bool on);
// The name first, then the other recent commands in their order, at most five; written only when
// that differs from what is stored. Answers the new list.
std::vector<std::string> NoteSlashUsed(const std::string& name);

// TAVRY_SITE_URL when set and not empty, else kDefaultSite; every trailing "/" removed.
std::string SiteUrl();

// Folder access records: the desktop needs none, so these keep only the process's marks and drop
// stored records.
void RestoreVaultAccess();
void RememberVaultAccess(const std::string& folder);
void ForgetVaultAccess(const std::string& folder);
void DropVaultBookmark(const std::string& folder);

// The default parent of new vaults: the user's documents folder (else the home folder) joined with
// the application name. Fails when neither folder is known.
base::Result<std::string> VaultsDir();
// The folder of the first vault made on this device: VaultsDir joined with "My Vault" in the
// interface language.
base::Result<std::string> DefaultVaultPath();

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_SETTINGS_H_
