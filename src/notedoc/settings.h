// Vault-wide settings and the purge and release logs, kept in replicated documents so that every
// device of a vault sees them.
//
//   SetVaultSetting(doc, "dailyFolder", "Journal");   // "vault.settings"
//   AddPurge(doc, note_id, now);                      // "delete"; the first purge time stands
//
// "settings" maps a key to a string or boolean scalar (null and objects read as unset); readers
// visit every copy of the map, the winner first. "purged" maps a note id to its purge time, the
// earliest positive one of all values winning; "released" maps an attachment id to its release
// time, the latest winning.
#ifndef TAVRY_NOTEDOC_SETTINGS_H_
#define TAVRY_NOTEDOC_SETTINGS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

// The first copy's winning non-null scalar under the key; nullopt when no copy holds one.
std::optional<crdt::ScalarValue> SettingValue(const Reader& r, std::string_view key);
// The op that wrote the first copy's winning non-null scalar under the key, by which its signer
// is found; nullopt when no copy holds one.
std::optional<crdt::ExId> SettingOp(const Reader& r, std::string_view key);
// The string setting; "" when unset or not a string.
std::string VaultSetting(const Reader& r, std::string_view key);
// True only for the boolean true.
bool VaultSettingBool(const Reader& r, std::string_view key);
// Every set key, each once: the first copy's keys in order, then those only later copies add.
std::vector<std::string> VaultSettingKeys(const Reader& r);
// Each writes nothing when the setting already reads as the value; else one "vault.settings".
base::Result<bool> SetVaultSetting(Doc& doc, std::string_view key, std::string_view value);
base::Result<bool> SetVaultSettingBool(Doc& doc, std::string_view key, bool value);
// Removes the key from every copy that holds it.
base::Result<bool> DeleteVaultSetting(Doc& doc, std::string_view key);

// Note id to the earliest positive purge time.
std::map<std::string, int64_t> Purges(const Reader& r);
// Records the purge unless one is recorded already. "delete".
base::Result<void> AddPurge(Doc& doc, std::string_view id, int64_t at);
// Attachment id to the latest release time; ids whose values are all 0 or below are absent.
std::map<std::string, int64_t> Released(const Reader& r);
// Records `at` for every id released earlier than it (or never), in one "delete".
base::Result<bool> AddReleased(Doc& doc, const std::vector<std::string>& ids, int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_SETTINGS_H_
