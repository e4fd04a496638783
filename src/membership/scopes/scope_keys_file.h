// The keys of the shared scopes this device holds, kept in "scopes.json" of the vault's ".tavry"
// folder, every key sealed anonymously to the device's box key.
//
//   ScopeKeysFile file(cfg_dir);
//   HeldKeys held = file.Load(device);                  // empty when missing or unreadable
//   file.Update(device, [&](HeldKeys& keys) -> base::Result<bool> {
//     keys[scope] = founded;                            // read, changed and written whole
//     return true;
//   });
//
// The file is one JSON object {"version": 1, "scopes": [...] or null}, indented by two blanks;
// each entry holds "scope" and "vault" as 16 numbers, "gen", "keys" (generation in decimal to
// the Base64 of the sealed key, in ascending text order) and, when set, "realmClaim",
// "bucketAdmin" and "bucketAdminFrom". A parent and its generations are never stored: they come
// back from the membership documents.
//
// A file that does not parse holds keys this build cannot read but a person may still recover,
// so before a write replaces it, it is copied to "scopes.json.unreadable" (an older such copy
// moved to "scopes.json.unreadable.old") and logged.
//
// Thread safety: a ScopeKeysFile serialises its read-change-write sequences; every writer of one
// vault's file must go through the same value, or two founders at once lose a key.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_KEYS_FILE_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_KEYS_FILE_H_

#include <functional>
#include <map>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/keys/key_scopes.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::membership {

// Scope id to its keys; the home scope may be among them, under the vault id.
using HeldKeys = std::map<vsync::ScopeID, vsync::ScopeKeys>;

inline constexpr char kScopeKeysName[] = "scopes.json";

// The held keys of the file in `dir` that open with `device`'s box key pair: empty, never an
// error, when the file is missing or unreadable (the latter logged "[scopes] scopes.json is
// unreadable; this device holds no shared scopes"). A key that does not open to 32 bytes, or
// under a name that is no generation from 0 to 65535, is skipped; an entry left without a key is
// dropped; a later entry for the same scope replaces an earlier one.
HeldKeys LoadScopeKeys(const std::string& dir, const vsync::DeviceFile& device);

// Ok when the file in `dir` is absent or parses; otherwise why it cannot be read. A write that
// must keep every key of the file checks this first, since Load reads such a file as empty.
base::Result<void> ScopeKeysReadable(const std::string& dir);

// Writes `keys` whole, sealed to `device`'s box public key, replacing the file atomically with
// mode 0600. An existing file that does not parse is kept aside first. A sealing, encoding or
// writing error is returned and the file is unchanged; so is one reading the present file for
// any reason but its absence.
base::Result<void> SaveScopeKeys(const std::string& dir, const HeldKeys& keys,
                                 const vsync::DeviceFile& device);

// A scope's current generation and its key as the held keys give them: `found` false (and `gen`
// 0) without an entry for the scope, and false with the entry's generation when no key of that
// generation is held.
struct KeyNow {
  uint16_t gen = 0;
  bool found = false;
  base::Key32 key;
};
KeyNow ScopeKeyAndGenNow(const HeldKeys& held, const vsync::ScopeID& scope);

class ScopeKeysFile {
 public:
  explicit ScopeKeysFile(std::string dir) : dir_(std::move(dir)) {}
  ScopeKeysFile(const ScopeKeysFile&) = delete;
  ScopeKeysFile& operator=(const ScopeKeysFile&) = delete;

  HeldKeys Load(const vsync::DeviceFile& device) const;
  // Loads the held keys, lets `change` change them and, when it reports a change, writes them
  // and hands what it wrote to `written` (when given), all under one lock, so that whatever
  // `written` installs follows the order of the writes. The held keys after the change (before
  // it on an error or no change); `change`'s and the write's errors.
  using Change = std::function<base::Result<bool>(HeldKeys&)>;
  using Written = std::function<void(const HeldKeys&)>;
  base::Result<HeldKeys> Update(const vsync::DeviceFile& device, const Change& change,
                                const Written& written = nullptr);
  // Update for a device changing its keys: read with `from`'s, written sealed to `to`'s.
  base::Result<HeldKeys> UpdateFor(const vsync::DeviceFile& from, const vsync::DeviceFile& to,
                                   const Change& change, const Written& written = nullptr);

  // ScopeKeyAndGenNow of the file as it stands.
  KeyNow KeyAndGenNow(const vsync::DeviceFile& device, const vsync::ScopeID& scope) const {
    return ScopeKeyAndGenNow(Load(device), scope);
  }

  const std::string& dir() const { return dir_; }

 private:
  const std::string dir_;
  base::Mutex mu_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_KEYS_FILE_H_
