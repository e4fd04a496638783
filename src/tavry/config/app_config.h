// The settings file "config.json": this device's user's choices, one JSON object of 44 keys in a
// folder of the user's configuration directory, beside the identity files and the crash file.
//
//   UpdateAppConfig([](AppConfig& c) { c.fast_sync = true; return true; });
//   AppConfig now = LoadAppConfig();
//
// A missing key reads as its default; a key whose value has the wrong JSON type keeps its default
// while the others are read; an unknown key is dropped on the next write. The file holds the
// capture token, so it is written 0600. A file that is not a JSON object is never written over:
// the next change first moves it aside as "config.json.broken-<UTC time>", so what it held can be
// recovered by hand.
//
// Thread safety: every change is one read-modify-write under a process-wide lock; reads take no
// lock and, as the file is always replaced whole, see either the old or the new file.
#ifndef TAVRY_TAVRY_CONFIG_APP_CONFIG_H_
#define TAVRY_TAVRY_CONFIG_APP_CONFIG_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry {

// The record, in the file's key order. "absent" fields are optionals: a stored false, zero or
// empty text differs from absent for them.
struct AppConfig {
  std::optional<std::vector<std::string>> recent_vaults;  // null until a list exists
  std::string cloud_url;
  std::optional<double> theme_hue;
  std::string theme_mode;
  std::optional<double> theme_tint;
  std::string capture_token;
  bool theme_dark = false;
  bool no_publish_cursor = false;
  bool no_remote_cursors = false;
  bool notify_hide_titles = false;
  bool notify_in_front = false;
  bool fast_sync = false;
  bool no_push = false;
  bool no_unlinked_mentions = false;
  std::optional<std::string> person_name;
  bool nav_collapsed = false;
  bool right_collapsed = false;
  double text_zoom = 0;  // read through TextZoom()
  bool toolbar_swipe_seen = false;
  std::optional<bool> usage_reports;
  bool slash_menu_off = false;
  std::vector<std::string> slash_recent;
  std::string device_load;
  std::string language;
  std::string system_language;
  std::string log_level;
  std::map<std::string, double> vault_hues;
  std::optional<bool> start_at_login;
  std::string capture_vault;
  std::string capture_target;
  std::string capture_note;
  std::string capture_hotkey;
  std::string scanner;
  std::string share_target;
  std::vector<std::string> open_vaults;
  std::map<std::string, std::vector<uint8_t>> vault_bookmarks;
  std::string protection;
  std::vector<uint8_t> protection_salt;
  // A value sealed under the at-rest key of `protection` and its salt, so that an unlock can tell
  // a wrong passphrase even where no protected file exists to try it on.
  std::vector<uint8_t> protection_check;
  // A change of protection under way, recorded before the first file is rewritten: the new mode
  // (empty: none under way), its salt and check value, the new key sealed under the old one
  // ("forward") and the old sealed under the new ("back"), so that either passphrase finishes it.
  std::string protection_pending;
  std::vector<uint8_t> protection_pending_salt;
  std::vector<uint8_t> protection_pending_check;
  std::vector<uint8_t> protection_pending_forward;
  std::vector<uint8_t> protection_pending_back;

  // The values as read, with the defaults of missing or unusable ones.
  double TextZoom() const { return text_zoom < 0.5 || text_zoom > 3 ? 1 : text_zoom; }
  std::string DeviceLoad() const;
  std::string CaptureTarget() const { return capture_target.empty() ? "daily" : capture_target; }
  std::string CaptureHotkey() const;
  std::string Protection() const { return protection.empty() ? "none" : protection; }
  double ThemeTint() const;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The user's configuration directory (XDG_CONFIG_HOME, else ".config" in HOME), the settings
// folder name and "config.json". Fails when neither variable gives a folder.
base::Result<std::string> AppConfigPath();

// The folder of the settings file; the same failure.
base::Result<std::string> SettingsDir();

// The record the file holds; the defaults when the path is unknown or the file is missing,
// unreadable or not a JSON object.
AppConfig LoadAppConfig();

// The record as the file's bytes: indented by two blanks, keys in the record's order, map keys
// sorted, bytes as standard base64; keys 1 and 2 always, the others only when not empty.
std::string EncodeAppConfig(const AppConfig& config);
// The record from the file's bytes; fails only when the text is not a JSON object.
base::Result<AppConfig> DecodeAppConfig(std::string_view text);

// Makes the folder (0755) and replaces the file (0600). Failures are the caller's to drop.
base::Result<void> SaveAppConfig(const AppConfig& config);

// Under the settings lock: loads, calls `change`, and saves only when it answered true. A file
// that could not be read for another reason than being missing is left alone, and one that is
// not a JSON object is moved aside first (nothing is written when that fails). Failures are
// dropped, as every setter's are: a setting that cannot be stored is not worth stopping for.
void UpdateAppConfig(const std::function<bool(AppConfig&)>& change);

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_APP_CONFIG_H_
