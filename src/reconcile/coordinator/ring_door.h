// The key rotation code's reach into an open vault's keys: replacing the vault's key ring, and
// keeping the note records that were in step with the store in step across a store-wide rewrite
// of its chunks (a reseal under a new master), so that only notes whose history changed meanwhile
// are derived again.
//
//   InStep before = RingDoor::InStepWithStore(vault, std::nullopt);
//   ... every chunk sealed again under `next` ...
//   RingDoor::RestampUnchanged(vault, before, next->StateEpoch());
//   RingDoor::Install(vault, next);
//
// Thread safety: any thread while the vault is open; the caller serialises key changes.
#ifndef TAVRY_RECONCILE_COORDINATOR_RING_DOOR_H_
#define TAVRY_RECONCILE_COORDINATOR_RING_DOOR_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "vsync/blobstore/blobstore.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

class Coordinator;

using StoreEpoch = std::array<uint8_t, 8>;
// Note -> the store stamp its record carries, for the records in step with the store.
using InStep = std::map<vsync::NoteID, vsync::StoreStamp>;

class RingDoor {
 public:
  // The vault's ring in force, read without a lock.
  static vsync::KeyringPtr Current(Coordinator& vault);
  // `ring` becomes the vault's ring and the store's, for every later open and seal.
  static void Install(Coordinator& vault, vsync::KeyringPtr ring);
  // `ring` becomes the vault's ring; the store was switched to it already.
  static void Adopt(Coordinator& vault, vsync::KeyringPtr ring);
  // The records whose stamp (made under `epoch` when one is given) equals the note's stamp in the
  // store now.
  static InStep InStepWithStore(Coordinator& vault, const std::optional<StoreEpoch>& epoch);
  // Each record of `before` still carrying its stamp there gets the note's stamp under `epoch`,
  // when the note's heads are those the record was made from (in any order); the others are left
  // to be derived again.
  static void RestampUnchanged(Coordinator& vault, const InStep& before, const StoreEpoch& epoch);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RING_DOOR_H_
