// The record a vault folder keeps after the vault was taken from this device: ".tavry/revoked.json"
// with the reason ("device" when this device was revoked, "removed" when the person was), the time
// in Unix ms, the vault id as 32 hex digits and the folder's name.
//
//   if (auto r = ReadRevoked(root)) return RevokedError(*r);
//
// Thread safety: the functions are pure or touch only the record's file.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_REVOCATION_H_
#define TAVRY_TAVRY_HOST_IDENTITY_REVOCATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry {

struct Revocation {
  std::string reason;
  int64_t at = 0;
  std::string vault_id;
  std::string name;
  friend bool operator==(const Revocation&, const Revocation&) = default;
};

// The record in a revocation file's bytes: an object with a text "reason"; "at" (an integer),
// "vaultId" and "name" (texts) are taken when they have those types. Nothing for anything else.
std::optional<Revocation> ParseRevoked(std::string_view bytes);
// The folder's record; nothing when the file is missing, unreadable or not such a record.
std::optional<Revocation> ReadRevoked(const std::string& root);
// Deletes the folder's record, so that it opens as a vault again once the person rejoins; a
// missing record is no error, any other failure is returned.
base::Result<void> ClearRevoked(const std::string& root);

// "this device was revoked from this vault" (reason "device") or "you were removed from this
// vault", then " on <Jan 2, 2006>" in local time when the time is above 0, then ", and its notes
// were removed from this device. To use it again, open a new invitation link".
base::Error RevokedError(const Revocation& r);

// Whether the folder's device keys are sealed away from this device: its device file cannot be
// read or parsed, or names a protection mode and yields no private key. False when it is missing.
bool FolderKeysLocked(const std::string& root);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_REVOCATION_H_
