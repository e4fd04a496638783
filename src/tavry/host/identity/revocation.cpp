/*
 * Reads, clears and words the record of a vault taken from this device, and tells whether a
 * folder's device keys are locked. ReadRevoked leaves the checking to ParseRevoked, and both
 * answer nothing on failure, so a caller cannot tell a missing record from a malformed one.
 */
#include "tavry/host/identity/revocation.h"

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/time_layout.h"
#include "reconcile/vaultdir/key_files.h"

namespace tavry {

std::optional<Revocation> ReadRevoked(const std::string& root) {
  auto bytes = base::ReadFile(base::JoinPath({root, ".tavry", "revoked.json"}));
  if (!bytes.ok()) return std::nullopt;
  return ParseRevoked(*bytes);
}

base::Result<void> ClearRevoked(const std::string& root) {
  auto removed = base::Remove(base::JoinPath({root, ".tavry", "revoked.json"}));
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

std::optional<Revocation> ParseRevoked(std::string_view bytes) {
  auto j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed bytes parse to a discarded value, which is not an object and so
  // ends here too.
  if (!j.is_object() || !j.contains("reason") || !j["reason"].is_string()) return std::nullopt;
  Revocation r;
  r.reason = j["reason"].get<std::string>();
  // A fraction or a text leaves the time at 0, and RevokedError then names no date.
  if (auto at = j.find("at"); at != j.end() && at->is_number_integer()) r.at = at->get<int64_t>();
  if (auto id = j.find("vaultId"); id != j.end() && id->is_string()) r.vault_id = *id;
  if (auto name = j.find("name"); name != j.end() && name->is_string()) r.name = *name;
  return r;
}

base::Error RevokedError(const Revocation& r) {
  // Every reason other than "device", even an unknown one, reads as the person's removal.
  std::string who = r.reason == "device" ? "this device was revoked from this vault"
                                         : "you were removed from this vault";
  std::string when =
      r.at > 0 ? " on " + base::FormatTime("Jan 2, 2006", r.at, base::Zone::kLocal) : "";
  return base::Error::New(who + when +
                          ", and its notes were removed from this device. To use it again, open "
                          "a new invitation link");
}

bool FolderKeysLocked(const std::string& root) {
  const std::string hidden = base::JoinPath(root, ".tavry");
  auto file = reconcile::ReadDeviceFile(hidden);
  if (file.ok()) return file->Locked();
  // The forgotten-passphrase recovery skips a folder without a device file, but tries to reattach
  // one whose file exists and cannot be read.
  return !base::Is(file.error(), base::ErrNotExist);
}

}  // namespace tavry
