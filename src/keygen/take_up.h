// Taking home key generations into this device: the keys go into the device's scope-key file
// "scopes.json" in one write and then into the live key ring, and the store tries again what no
// key opened before, so the store, sync and every later bucket address use them.
//
//   TAVRY_RETURN_IF_ERROR(TakeUpHomeGenerations(vault, {{next, key}}));
//
// The current generation only ever rises: a generation below the held one adds its key alone.
// A rise has this device announce and register again at the node, under the new generation's
// rendezvous, closing nothing.
//
// Thread safety: any thread; the file's writes are serialised by the vault's one keys file.
#ifndef TAVRY_KEYGEN_TAKE_UP_H_
#define TAVRY_KEYGEN_TAKE_UP_H_

#include <cstdint>
#include <map>

#include "base/result.h"
#include "base/secret.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::keygen {

using GenerationKeys = std::map<uint16_t, base::Key32>;

// The device file's and the write's errors, with the file and the key ring left as they were.
base::Result<void> TakeUpHomeGenerations(reconcile::Coordinator& vault, const GenerationKeys& keys);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_TAKE_UP_H_
