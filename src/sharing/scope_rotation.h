// Moving a shared scope's key to its next generation, so that people and devices no longer in it
// do not receive it: the key is minted (derived from the parent's current key where this device
// holds it, else random), sealed to every remaining member's verified devices (and to the person
// where a device of theirs publishes no key and none of theirs is revoked), recorded as a signed
// rotation in the scope's membership document, recorded under the parent, left at the previous
// generation's bucket, taken up here, and this vault's own notes in the scope are moved to fresh
// note keys. Every scope beneath is then rotated too, down to sixteen levels.
//
//   TAVRY_RETURN_IF_ERROR(RotateScopeKey(vault, scope));
//
// Nothing is written before the rotation is recorded; an error returned means the new generation
// was not minted or not taken up here. The home scope succeeds at once: its key rotates with the
// vault's.
//
// Thread safety: any thread; takes no lock of its own (a device revocation calls it holding the
// vault's sync lock for writing).
#ifndef TAVRY_SHARING_SCOPE_ROTATION_H_
#define TAVRY_SHARING_SCOPE_ROTATION_H_

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr int kCascadeDepth = 16;

// Errors: "this device's key file could not be read, so it has no signing key", "this device is
// not in scope %x", "scope %x has no current key here", "this device may not rotate the key of
// scope %x: it is not an admin there", "scope %x has exhausted its key generations", "scope %x:
// this device is not among the addressees the rotated key reaches", "scope %x did not take up the
// generation it just minted", and those of loading, sealing, the edit, "scopes.json" and
// re-keying. REQUIRES: `vault` has the person, the home rights and the scope registry attached.
base::Result<void> RotateScopeKey(reconcile::Coordinator& vault, const vsync::ScopeID& scope);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SCOPE_ROTATION_H_
