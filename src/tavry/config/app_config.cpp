/*
 * Keeps the settings record on disk as JSON and reads it back tolerantly. LoadFrom reads and
 * decodes the file and reports, beside the record, why it fell back to defaults; LoadAppConfig
 * ignores that reason, while UpdateAppConfig uses it to decide whether the file may be replaced. A
 * change passes through the lock, LoadFrom, the caller's function, SetAside for a broken file, and
 * SaveAppConfig. DecodeAppConfig and EncodeAppConfig must name the same keys: one missing from
 * either is lost when the next change rewrites the file.
 */
#include "tavry/config/app_config.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/time_layout.h"
#include "base/user_cache_dir.h"
#include "tavry/config/identity.h"

namespace tavry {
namespace {

using Json = nlohmann::json;

// Serialises every change of the file; nothing else is taken while it is held.
std::mutex& SettingsLock() {
  // Allocated once and not destroyed, so the lock still works for code that runs while static
  // objects are being torn down at exit.
  static std::mutex* mu = new std::mutex;
  return *mu;
}

// Each reader takes a key's value only when it has the type the record keeps; anything else, and
// null, leaves the default in place.
void Read(const Json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_string()) out = it->get<std::string>();
}
void Read(const Json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_boolean()) out = it->get<bool>();
}
// A number as the record keeps it. Negative zero is kept as zero: written as "-0", it would come
// back as the integer 0, so the file would change on every save.
double NumberOf(const Json& v) { return v.get<double>() + 0.0; }
void Read(const Json& o, const char* key, double& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_number()) out = NumberOf(*it);
}
// Reads through the plain overload for T, then sets the optional just when the type matched: a
// stored false or 0 gives an optional with a value, while "yes" under a bool key leaves it without
// one.
template <typename T>
void Read(const Json& o, const char* key, std::optional<T>& out) {
  T value{};
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return;
  Read(o, key, value);
  // A wrong type leaves the key absent, as a missing one would be.
  bool typed = std::is_same_v<T, std::string> ? it->is_string()
               : std::is_same_v<T, bool>      ? it->is_boolean()
                                              : it->is_number();
  if (typed) out = std::move(value);
}
// All or nothing: ["a", 1] returns false and leaves `out` as it was, because the entries gather in
// a local list first. An empty array counts as a list and returns true.
bool ReadList(const Json& o, const char* key, std::vector<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return false;
  std::vector<std::string> list;
  for (const Json& e : *it) {
    if (!e.is_string()) return false;
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return true;
}
// The answer of ReadList separates a stored empty list, which sets the optional, from a missing or
// malformed one, which does not.
void ReadRecent(const Json& o, std::optional<std::vector<std::string>>& out) {
  std::vector<std::string> list;
  if (ReadList(o, "recentVaults", list)) out = std::move(list);
}
// One entry that is not a number drops the whole map: {"a": 200, "b": "x"} leaves `out` unchanged,
// without "a".
void Read(const Json& o, const char* key, std::map<std::string, double>& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_object()) return;
  std::map<std::string, double> map;
  for (const auto& [k, v] : it->items()) {
    if (!v.is_number()) return;
    map[k] = NumberOf(v);
  }
  out = std::move(map);
}
bool ReadBytes(const Json& v, std::vector<uint8_t>& out) {
  if (!v.is_string()) return false;
  auto bytes = base::FromBase64(v.get_ref<const std::string&>());
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}
void Read(const Json& o, const char* key, std::vector<uint8_t>& out) {
  auto it = o.find(key);
  if (it != o.end()) ReadBytes(*it, out);
}
void Read(const Json& o, const char* key, std::map<std::string, std::vector<uint8_t>>& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_object()) return;
  std::map<std::string, std::vector<uint8_t>> map;
  for (const auto& [k, v] : it->items()) {
    // The && keeps map[k] from running for a null, so a null entry is left out rather than stored
    // empty; any other value that fails to decode drops the whole map.
    if (!v.is_null() && !ReadBytes(v, map[k])) return;
  }
  out = std::move(map);
}

enum class FileState { kMissing, kRead, kUnreadable, kBroken };

// The record and what was found on disk.
std::pair<AppConfig, FileState> LoadFrom(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text.ok()) {
    // Just "does not exist" counts as missing. A permission or disk error must not, or the next
    // change would write defaults over settings that are still there.
    bool missing = base::Is(text.error(), base::ErrNotExist);
    return {AppConfig{}, missing ? FileState::kMissing : FileState::kUnreadable};
  }
  auto config = DecodeAppConfig(*text);
  if (!config.ok()) return {AppConfig{}, FileState::kBroken};
  return {std::move(*config), FileState::kRead};
}

// Moves a file that does not parse out of the way, under a name no later one takes.
bool SetAside(const std::string& path) {
  // The stamp goes down to milliseconds. If the name is already taken, the rename fails rather
  // than replace the earlier copy, and UpdateAppConfig then writes nothing.
  std::string stamp = base::FormatTime("20060102T150405.000", base::NowUnixMillis()) + "Z";
  return base::RenameNoReplace(path, path + ".broken-" + stamp).ok();
}

}  // namespace

std::string AppConfig::DeviceLoad() const {
  return device_load == "balanced" || device_load == "light" ? device_load : "full";
}

// The default is given here and not put in the field, so EncodeAppConfig leaves an unset hotkey
// out of the file.
std::string AppConfig::CaptureHotkey() const {
  return capture_hotkey.empty() ? "ctrl+alt+space" : capture_hotkey;
}

// Both ends of 0 to 2 are allowed: a stored 0 stays 0, while 2.5, -1 or no value gives 1.
double AppConfig::ThemeTint() const {
  return theme_tint && *theme_tint >= 0 && *theme_tint <= 2 ? *theme_tint : 1;
}

base::Result<std::string> SettingsDir() {
  TAVRY_ASSIGN_OR_RETURN(std::string home, base::UserConfigDir());
  return base::JoinPath(home, Identity().config_dir_name);
}

base::Result<std::string> AppConfigPath() {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, SettingsDir());
  return base::JoinPath(dir, "config.json");
}

base::Result<AppConfig> DecodeAppConfig(std::string_view text) {
  // Without exceptions a syntax error yields a discarded value, which is not an object, so one
  // check covers broken text and valid JSON such as [] alike.
  Json o = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!o.is_object()) return base::Error::New("the settings file is not a JSON object");
  AppConfig c;
  // Each key is read on its own into a default record, so one bad value costs that field alone.
  ReadRecent(o, c.recent_vaults);
  Read(o, "cloudURL", c.cloud_url);
  Read(o, "themeHue", c.theme_hue);
  Read(o, "themeMode", c.theme_mode);
  Read(o, "themeTint", c.theme_tint);
  Read(o, "captureToken", c.capture_token);
  Read(o, "themeDark", c.theme_dark);
  Read(o, "noPublishCursor", c.no_publish_cursor);
  Read(o, "noRemoteCursors", c.no_remote_cursors);
  Read(o, "notifyHideTitles", c.notify_hide_titles);
  Read(o, "notifyInFront", c.notify_in_front);
  Read(o, "fastSync", c.fast_sync);
  Read(o, "noPush", c.no_push);
  Read(o, "noUnlinkedMentions", c.no_unlinked_mentions);
  Read(o, "personName", c.person_name);
  Read(o, "navCollapsed", c.nav_collapsed);
  Read(o, "rightCollapsed", c.right_collapsed);
  Read(o, "textZoom", c.text_zoom);
  Read(o, "toolbarSwipeSeen", c.toolbar_swipe_seen);
  Read(o, "usageReports", c.usage_reports);
  Read(o, "slashMenuOff", c.slash_menu_off);
  ReadList(o, "slashRecent", c.slash_recent);
  Read(o, "deviceLoad", c.device_load);
  Read(o, "language", c.language);
  Read(o, "systemLanguage", c.system_language);
  Read(o, "logLevel", c.log_level);
  Read(o, "vaultHues", c.vault_hues);
  Read(o, "startAtLogin", c.start_at_login);
  Read(o, "captureVault", c.capture_vault);
  Read(o, "captureTarget", c.capture_target);
  Read(o, "captureNote", c.capture_note);
  Read(o, "captureHotkey", c.capture_hotkey);
  Read(o, "scanner", c.scanner);
  Read(o, "shareTarget", c.share_target);
  ReadList(o, "openVaults", c.open_vaults);
  Read(o, "vaultBookmarks", c.vault_bookmarks);
  Read(o, "protection", c.protection);
  Read(o, "protectionSalt", c.protection_salt);
  Read(o, "protectionCheck", c.protection_check);
  Read(o, "protectionPending", c.protection_pending);
  Read(o, "protectionPendingSalt", c.protection_pending_salt);
  Read(o, "protectionPendingCheck", c.protection_pending_check);
  Read(o, "protectionPendingForward", c.protection_pending_forward);
  Read(o, "protectionPendingBack", c.protection_pending_back);
  return c;
}

std::string EncodeAppConfig(const AppConfig& c) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("recentVaults", c.recent_vaults);
  w.Field("cloudURL", c.cloud_url);
  w.FieldUnlessEmpty("themeHue", c.theme_hue);
  w.FieldUnlessEmpty("themeMode", c.theme_mode);
  w.FieldUnlessEmpty("themeTint", c.theme_tint);
  w.FieldUnlessEmpty("captureToken", c.capture_token);
  w.FieldUnlessEmpty("themeDark", c.theme_dark);
  w.FieldUnlessEmpty("noPublishCursor", c.no_publish_cursor);
  w.FieldUnlessEmpty("noRemoteCursors", c.no_remote_cursors);
  w.FieldUnlessEmpty("notifyHideTitles", c.notify_hide_titles);
  w.FieldUnlessEmpty("notifyInFront", c.notify_in_front);
  w.FieldUnlessEmpty("fastSync", c.fast_sync);
  w.FieldUnlessEmpty("noPush", c.no_push);
  w.FieldUnlessEmpty("noUnlinkedMentions", c.no_unlinked_mentions);
  w.FieldUnlessEmpty("personName", c.person_name);
  w.FieldUnlessEmpty("navCollapsed", c.nav_collapsed);
  w.FieldUnlessEmpty("rightCollapsed", c.right_collapsed);
  w.FieldUnlessEmpty("textZoom", c.text_zoom);
  w.FieldUnlessEmpty("toolbarSwipeSeen", c.toolbar_swipe_seen);
  w.FieldUnlessEmpty("usageReports", c.usage_reports);
  w.FieldUnlessEmpty("slashMenuOff", c.slash_menu_off);
  w.FieldUnlessEmpty("slashRecent", c.slash_recent);
  w.FieldUnlessEmpty("deviceLoad", c.device_load);
  w.FieldUnlessEmpty("language", c.language);
  w.FieldUnlessEmpty("systemLanguage", c.system_language);
  w.FieldUnlessEmpty("logLevel", c.log_level);
  w.FieldUnlessEmpty("vaultHues", c.vault_hues);
  w.FieldUnlessEmpty("startAtLogin", c.start_at_login);
  w.FieldUnlessEmpty("captureVault", c.capture_vault);
  w.FieldUnlessEmpty("captureTarget", c.capture_target);
  w.FieldUnlessEmpty("captureNote", c.capture_note);
  w.FieldUnlessEmpty("captureHotkey", c.capture_hotkey);
  w.FieldUnlessEmpty("scanner", c.scanner);
  w.FieldUnlessEmpty("shareTarget", c.share_target);
  w.FieldUnlessEmpty("openVaults", c.open_vaults);
  if (!c.vault_bookmarks.empty()) {
    w.Key("vaultBookmarks").BeginObject();
    for (const auto& [folder, bytes] : c.vault_bookmarks) w.Key(folder).Bytes(bytes);
    w.EndObject();
  }
  w.FieldUnlessEmpty("protection", c.protection);
  if (!c.protection_salt.empty()) w.Key("protectionSalt").Bytes(c.protection_salt);
  // Leaves an empty byte value out of the file; a missing key reads back as the same empty vector,
  // so the record survives the round trip.
  auto bytes_unless_empty = [&](const char* key, const std::vector<uint8_t>& b) {
    if (!b.empty()) w.Key(key).Bytes(b);
  };
  bytes_unless_empty("protectionCheck", c.protection_check);
  w.FieldUnlessEmpty("protectionPending", c.protection_pending);
  bytes_unless_empty("protectionPendingSalt", c.protection_pending_salt);
  bytes_unless_empty("protectionPendingCheck", c.protection_pending_check);
  bytes_unless_empty("protectionPendingForward", c.protection_pending_forward);
  bytes_unless_empty("protectionPendingBack", c.protection_pending_back);
  w.EndObject();
  // Every number the record holds came from a JSON number, so it is finite.
  return w.Finish().value();
}

// The caller cannot tell real settings from the defaults of a failed load, so saving this result
// back could replace a file that was merely unreadable; changes belong in UpdateAppConfig.
AppConfig LoadAppConfig() {
  auto path = AppConfigPath();
  if (!path.ok()) return AppConfig{};
  return LoadFrom(*path).first;
}

base::Result<void> SaveAppConfig(const AppConfig& config) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, AppConfigPath());
  // The folder must exist before the file can be written. No lock is taken here, as
  // UpdateAppConfig calls this function while holding it.
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0755));
  return atomicfile::WriteFile(path, EncodeAppConfig(config), 0600);
}

void UpdateAppConfig(const std::function<bool(AppConfig&)>& change) {
  // Held from load to save, so that two changes at once cannot undo each other's fields. `change`
  // must not call UpdateAppConfig itself: the mutex is not recursive.
  std::lock_guard lock(SettingsLock());
  auto path = AppConfigPath();
  if (!path.ok()) return;
  auto [config, state] = LoadFrom(*path);
  if (state == FileState::kUnreadable) return;
  if (!change(config)) return;
  // Comes after `change` has agreed, so a declined change leaves a broken file where it is. What
  // is then saved for a broken or missing file is the defaults plus the change.
  if (state == FileState::kBroken && !SetAside(*path)) return;
  (void)SaveAppConfig(config);
}

}  // namespace tavry
