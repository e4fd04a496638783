// Whether the vault master a ring holds has been retired by a device revocation that this copy's
// membership records but whose rotated keyring has not reached it yet.
//
//   if (MasterRetiredByRevocation(*ring, home)) RecoverSoon();   // derive nothing from it
//
// A device that holds the master and revokes another rotates the master and names no generation
// in the revocation. A ring that still wraps the revoked device is the one it rotated away from:
// every generation derived from it is one the revoked device derives as well, and one the
// rotating device does not hold. The bucket-admin record catches this only where the home records
// one, so the revocation itself is the sign. A revocation that did not verify, one of a member
// removed since (their removal rotates the home key, not the master) and one from before the
// member was admitted again are not taken as that sign.
//
// Thread safety: pure; the ring and the document are only read.
#ifndef TAVRY_KEYGEN_RETIRED_MASTER_H_
#define TAVRY_KEYGEN_RETIRED_MASTER_H_

#include <optional>

#include "crdt/doc.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::keygen {

// A device `ring` wraps that the home membership `home` records revoked by a master rotation, when
// `ring` holds a master; none otherwise.
std::optional<vsync::DeviceID> MasterRetiredByRevocation(const vsync::Keyring& ring,
                                                         const crdt::Reader& home);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_RETIRED_MASTER_H_
