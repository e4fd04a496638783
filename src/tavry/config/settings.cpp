/*
 * Reads and changes the stored application settings: recent and open vaults, their hues, the
 * theme, the language and the editor's and sync's switches. Readers work on a copy from
 * LoadAppConfig. Writers hand UpdateAppConfig a function, through Change, that edits the settings
 * in place and answers whether there is a change to keep. Vault folders are matched by their exact
 * text, so one vault must be written the same way in each call. A few environment variables take
 * precedence over stored or built-in addresses.
 */
#include "tavry/config/settings.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/path.h"
#include "i18n/i18n.h"
#include "tavry/config/app_config.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/identity.h"

namespace tavry {
namespace {

// The range is half open: 0 passes and 360 does not. NaN fails the comparison and is refused too.
bool ValidHue(double hue) { return hue >= 0 && hue < 360; }

bool Exists(const std::string& path) {
  struct stat st;
  // Any failure of stat counts as absent, so a dangling link or a parent folder that may not be
  // searched looks the same as a deleted vault.
  return ::stat(path.c_str(), &st) == 0;
}

// Stores `value` into `field`, answering whether that changed anything.
template <typename T, typename U>
bool Assign(T& field, const U& value) {
  if (field == value) return false;
  field = value;
  return true;
}

void Change(const std::function<bool(AppConfig&)>& f) { UpdateAppConfig(f); }

std::string EnvOr(const char* variable, std::string fallback) {
  const char* v = std::getenv(variable);
  // A variable set to nothing counts as unset.
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// The access marks of vault folders, which nothing on this platform sets.
struct Marks {
  std::mutex mu;
  std::map<std::string, std::string> by_folder;
};
Marks& AccessMarks() {
  static Marks* marks = new Marks;
  return *marks;
}

std::string ForgetMark(const std::string& folder) {
  Marks& m = AccessMarks();
  std::lock_guard lock(m.mu);
  auto it = m.by_folder.find(folder);
  if (it == m.by_folder.end()) return "";
  // Moved out first, since erasing the entry destroys the string.
  std::string mark = std::move(it->second);
  m.by_folder.erase(it);
  return mark;
}

}  // namespace

void RememberVault(const std::string& folder) {
  Change([&](AppConfig& c) {
    // Rebuilt with the folder in front and its older entry left out: remembering b in [a, b, c]
    // gives [b, a, c].
    std::vector<std::string> list{folder};
    for (const std::string& f : c.recent_vaults.value_or(std::vector<std::string>{})) {
      if (f != folder) list.push_back(f);
    }
    c.recent_vaults = std::move(list);
    return true;
  });
  RememberVaultAccess(folder);
}

void ForgetVault(const std::string& folder) {
  Change([&](AppConfig& c) {
    // A list that was never stored stays absent; forgetting the last vault of a stored list leaves
    // an empty one instead.
    if (!c.recent_vaults) return false;
    std::erase(*c.recent_vaults, folder);
    return true;
  });
  // Called after the Change above has returned, because it runs an update of its own and the two
  // must not nest.
  ForgetVaultAccess(folder);
}

std::vector<std::string> RecentVaults() {
  AppConfig c = LoadAppConfig();
  // A folder that cannot be found is still kept while it has a non-empty bookmark.
  auto keep = [&](const std::string& folder) {
    auto it = c.vault_bookmarks.find(folder);
    return Exists(folder) || (it != c.vault_bookmarks.end() && !it->second.empty());
  };
  std::vector<std::string> kept;
  std::vector<std::string> gone;
  for (const std::string& f : c.recent_vaults.value_or(std::vector<std::string>{})) {
    (keep(f) ? kept : gone).push_back(f);
  }
  if (!gone.empty()) {
    // Dropped again under the lock, from the list as it is then, so a vault remembered since
    // the read above stays.
    Change([&](AppConfig& now) {
      if (!now.recent_vaults) return false;
      size_t before = now.recent_vaults->size();
      std::erase_if(*now.recent_vaults, [&](const std::string& f) {
        // Asks about the folder once more, so one that has reappeared since the first pass is not
        // dropped.
        return std::find(gone.begin(), gone.end(), f) != gone.end() && !keep(f);
      });
      return now.recent_vaults->size() != before;
    });
  }
  return kept;
}

// Narrows the recent vaults to those with a keyring file inside. Going through RecentVaults means
// this query can also prune the stored list.
std::vector<std::string> HeldVaults() {
  std::vector<std::string> held;
  for (const std::string& f : RecentVaults()) {
    if (Exists(base::JoinPath({f, ".tavry", "keyring.json"}))) held.push_back(f);
  }
  return held;
}

// Carries the vault's place in both lists, its hue and its capture role over to the new path in
// one update. The bookmark of the old path is dropped afterwards, not moved.
void RelocateVaultConfig(const std::string& from, const std::string& to) {
  Change([&](AppConfig& c) {
    if (c.recent_vaults) std::replace(c.recent_vaults->begin(), c.recent_vaults->end(), from, to);
    std::replace(c.open_vaults.begin(), c.open_vaults.end(), from, to);
    if (auto it = c.vault_hues.find(from); it != c.vault_hues.end()) {
      // Read before the erase, which invalidates the iterator.
      double hue = it->second;
      c.vault_hues.erase(it);
      c.vault_hues[to] = hue;
    }
    if (c.capture_vault == from) c.capture_vault = to;
    return true;
  });
  ForgetVaultAccess(from);
}

void RememberOpenVaults(const std::vector<std::string>& folders) {
  Change([&](AppConfig& c) {
    c.open_vaults = folders;
    return true;
  });
}

// The flag tells whether the vault has a hue of its own. A stored value out of range, such as 400,
// counts as none and yields the theme's hue with false.
VaultHueChoice VaultHue(const std::string& folder) {
  AppConfig c = LoadAppConfig();
  auto it = c.vault_hues.find(folder);
  if (it != c.vault_hues.end() && ValidHue(it->second)) return {true, it->second};
  return {false, ThemePrefs().hue};
}

void SetVaultHue(const std::string& folder, bool set, double hue) {
  Change([&](AppConfig& c) {
    if (set) {
      c.vault_hues[folder] = hue;
    } else {
      c.vault_hues.erase(folder);
    }
    return true;
  });
}

std::string CloudUrl() {
  std::string stored = LoadAppConfig().cloud_url;
  return EnvOr("TAVRY_CLOUD_ADDR", stored.empty() ? kDefaultNode : stored);
}

// Unlike CloudUrl this does not fall back to the default: with neither the variable nor the
// setting present, even kDefaultNode answers false.
bool NodeChosen(std::string_view address) {
  const std::string named = EnvOr("TAVRY_CLOUD_ADDR", LoadAppConfig().cloud_url);
  return !named.empty() && named == address;
}

void SetCloudUrl(const std::string& address) {
  Change([&](AppConfig& c) {
    c.cloud_url = address;
    return true;
  });
}

ThemeChoice ThemePrefs() {
  AppConfig c = LoadAppConfig();
  ThemeChoice t;
  t.hue = c.theme_hue && ValidHue(*c.theme_hue) ? *c.theme_hue : kDefaultHue;
  t.mode = c.theme_mode == "light" || c.theme_mode == "dark" ? c.theme_mode : "system";
  // With neither mode nor hue stored, the answer is "system" and dark. Once a hue is stored
  // without a mode, the remembered theme_dark decides; a mode of "light" or "dark" overrides it.
  if (c.theme_mode.empty() && !c.theme_hue) {
    t.dark = true;
  } else if (t.mode == "system") {
    t.dark = c.theme_dark;
  } else {
    t.dark = t.mode == "dark";
  }
  return t;
}

void SetThemePrefs(const std::string& mode, bool dark, double hue, double tint) {
  Change([&](AppConfig& c) {
    c.theme_hue = hue;
    c.theme_tint = tint;
    c.theme_mode = mode;
    c.theme_dark = dark;
    return true;
  });
}

void RememberThemeDark(bool dark) {
  // Answers false when the value is the same, so repeated reports of one appearance count as no
  // change.
  Change([&](AppConfig& c) { return Assign(c.theme_dark, dark); });
}

void SetNotifyPrefs(bool hide_titles, bool in_front) {
  Change([&](AppConfig& c) {
    c.notify_hide_titles = hide_titles;
    c.notify_in_front = in_front;
    return true;
  });
}

void SetFastSyncPref(bool on) {
  Change([&](AppConfig& c) {
    c.fast_sync = on;
    return true;
  });
}

void SetPushPref(bool on) {
  Change([&](AppConfig& c) {
    // Stored as its opposite: turning push on writes false. The settings for unlinked mentions,
    // cursors and the slash menu are inverted in the same way.
    c.no_push = !on;
    return true;
  });
}

void SetUnlinkedMentionsShown(bool shown) {
  Change([&](AppConfig& c) {
    c.no_unlinked_mentions = !shown;
    return true;
  });
}

void SetPresencePrefs(bool publish, bool show_others) {
  Change([&](AppConfig& c) {
    c.no_publish_cursor = !publish;
    c.no_remote_cursors = !show_others;
    return true;
  });
}

void SetPersonName(const std::string& name) {
  Change([&](AppConfig& c) {
    c.person_name = name;
    return true;
  });
}

void SetPaneLayout(bool nav_collapsed, bool right_collapsed) {
  Change([&](AppConfig& c) {
    c.nav_collapsed = nav_collapsed;
    c.right_collapsed = right_collapsed;
    return true;
  });
}

void SetTextZoom(double zoom) {
  Change([&](AppConfig& c) {
    c.text_zoom = zoom;
    return true;
  });
}

void SetLanguagePrefs(const std::string& language, const std::string& system_language) {
  Change([&](AppConfig& c) {
    c.language = language;
    c.system_language = system_language;
    return true;
  });
  // Must follow the update, because ApplyLanguage reads the language back from the settings.
  ApplyLanguage();
}

void ApplyLanguage() {
  AppConfig c = LoadAppConfig();
  i18n::SetLang(i18n::Resolve(c.language, c.system_language, i18n::System()));
}

void SetToolbarSwipeSeen() {
  Change([](AppConfig& c) { return Assign(c.toolbar_swipe_seen, true); });
}

void SetSlashMenuOn(bool on) {
  Change([&](AppConfig& c) { return Assign(c.slash_menu_off, !on); });
}

// Keeps the five latest distinct names, newest first. From [a, b, c, d, e], using f gives [f, a,
// b, c, d] and using c gives [c, a, b, d, e]; using a again changes nothing, and the list is still
// returned.
std::vector<std::string> NoteSlashUsed(const std::string& name) {
  std::vector<std::string> list;
  Change([&](AppConfig& c) {
    list = {name};
    for (const std::string& n : c.slash_recent) {
      if (list.size() == 5) break;
      if (n != name) list.push_back(n);
    }
    return Assign(c.slash_recent, list);
  });
  return list;
}

// Trailing slashes are removed, so a caller can append a path that begins with one.
std::string SiteUrl() {
  std::string url = EnvOr("TAVRY_SITE_URL", kDefaultSite);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

void RestoreVaultAccess() {}

void RememberVaultAccess(const std::string&) {}

void ForgetVaultAccess(const std::string& folder) {
  (void)ForgetMark(folder);
  DropVaultBookmark(folder);
}

void DropVaultBookmark(const std::string& folder) {
  // The erase count is 0 for a folder without a bookmark, which is reported as no change.
  Change([&](AppConfig& c) { return c.vault_bookmarks.erase(folder) > 0; });
}

// Only builds the path and creates nothing. The last element follows the interface language, so
// the result can differ before and after ApplyLanguage. With documents in /home/u/Documents and
// the default identity in English, it is /home/u/Documents/Tavry/My Vault.
base::Result<std::string> DefaultVaultPath() {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, VaultsDir());
  return base::JoinPath(dir, FirstVaultName());
}

base::Result<std::string> VaultsDir() {
  // GLib owns this string and returns null when no documents folder is configured, hence the copy
  // and the fall back to HOME.
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::string parent = docs != nullptr ? docs : "";
  if (parent.empty()) parent = EnvOr("HOME", "");
  if (parent.empty())
    return base::Error::New("neither a documents folder nor a home folder is known");
  return base::JoinPath(parent, Identity().app_name);
}

}  // namespace tavry
