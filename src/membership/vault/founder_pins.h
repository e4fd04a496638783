// The founders this device pinned for the vault's scopes. A membership document names its
// founder, and every certificate chains back to that key, so whoever holds it holds the scope:
// a device pins, per scope, the founder it first had reason to trust (one it founded with, or
// one whose own record verifies under it) and from then on trusts no other. A pin is made once
// and never replaced or removed.
//
//   FounderPins pins(hidden_dir, seal, vault_id);
//   pins.Pin(founder_key, scope);     // logged; a different pin stays
//   std::optional<rights::Bytes> key = pins.Pinned(vault_id);
//
// Kept in ".tavry/state/founders.json", sealed to the device under "founders" (plain while it
// has no box key): {"version": 1, "home": "<64 hex>", "scopes": {"<32 hex>": "<64 hex>"}}, the
// two maps left out when empty. A file that cannot be read or parsed is logged and counts as no
// pins; the next pin rewrites it with the pins made since.
//
// Thread safety: any thread; the file is written under the pins' mutex.
#ifndef TAVRY_MEMBERSHIP_VAULT_FOUNDER_PINS_H_
#define TAVRY_MEMBERSHIP_VAULT_FOUNDER_PINS_H_

#include <map>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "localsettings/localsettings.h"
#include "membership/rights/records.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

inline const base::Error ErrOtherFounderPinned =
    base::Error::New("a different founder is already pinned for this scope");

class FounderPins {
 public:
  // Reads the pins of the vault whose hidden folder is `hidden_dir` and whose home scope is
  // `home`; `seal` outlives the pins.
  FounderPins(const std::string& hidden_dir, localsettings::Sealer& seal,
              const vsync::ScopeID& home);

  // The key pinned for the scope; nothing when none is, or the stored one is not 32 bytes.
  std::optional<rights::Bytes> Pinned(const vsync::ScopeID& scope) const;
  // Pins `founder` for the scope; whether it was new. "a founder is a 32-byte key, not %d
  // bytes"; ErrOtherFounderPinned; the write's error, with the pins as they were.
  base::Result<bool> Set(const rights::Bytes& founder, const vsync::ScopeID& scope);
  // Set, its outcome logged; nothing for an empty key.
  void Pin(const rights::Bytes& founder, const vsync::ScopeID& scope);

 private:
  std::string Encoded() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  localsettings::Sealer& seal_;
  const vsync::ScopeID home_;
  mutable base::Mutex mu_;
  std::string home_pin_ ABSL_GUARDED_BY(mu_);                       // 64 hex digits, or ""
  std::map<std::string, std::string> scopes_ ABSL_GUARDED_BY(mu_);  // scope hex -> key hex
};

// Whether the document's founder is 32 bytes and its own record (the founder key's user id)
// carries that key with a certificate that verifies under it.
bool GenesisVerifies(const rights::Membership& doc);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_FOUNDER_PINS_H_
