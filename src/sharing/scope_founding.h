// Founding a shared scope on this device: its first key, derived from the parent's current key,
// kept in "scopes.json" and the keyring; the child recorded in its parent's membership document;
// and the new scope's own document with its header, this person as owner and this device.
//
//   ScopeFounding founding(vault);
//   TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, founding.CreateScope("Trip to Oslo"));
//
// Any device holding the parent key at the recorded parent generation derives the same key, so
// the key need never be sent to the person's other devices.
//
// Thread safety: any thread; the keys file's own lock serialises the writes of "scopes.json" and
// the keyring's install, so founders at once keep every key.
#ifndef TAVRY_SHARING_SCOPE_FOUNDING_H_
#define TAVRY_SHARING_SCOPE_FOUNDING_H_

#include <cstdint>
#include <string>

#include "base/crypto.h"
#include "base/result.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

class ScopeFounding {
 public:
  // REQUIRES: `vault` has the person, the home rights and the scope registry attached, and
  // outlives this value.
  explicit ScopeFounding(reconcile::Coordinator& vault) : vault_(vault) {}

  // Founds a scope named `name` under the home scope; its id.
  base::Result<vsync::ScopeID> CreateScope(const std::string& name) const;
  // Founds a scope named `name` under `parent` (the home scope for the vault id, the owners'
  // for the master scope). Errors: "this device's key file could not be read, so it has no
  // signing key"; "a folder only the owners may read can be made on an owner's device, which
  // this is not"; "this device holds no key for scope %x, so it cannot create one beneath it";
  // "this device cannot compute scope %x at generation %d"; the keys file's and the membership
  // edit's. A failure after the key is kept leaves it in the keys file and the keyring; one
  // recording the child in its parent is only logged.
  base::Result<vsync::ScopeID> CreateScopeUnder(const std::string& name,
                                                const vsync::ScopeID& parent) const;

 private:
  struct Founded {
    vsync::ScopeID scope{};
    vsync::ScopeID parent{};
    uint16_t parent_gen = 0;
    base::Key32 parent_key;
    std::string name;
  };
  base::Result<void> KeepKey(const Founded& f, const base::Key32& key) const;
  base::Result<void> WriteGenesis(const Founded& f, const vident::User& user) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SCOPE_FOUNDING_H_
