// The requests that keep a person's recovery data at one node, each one exchange of
// recovery_node.h: claiming a phrase's slot, storing this device's part there, moving the node
// to the phrase's current writer, dropping a retired phrase's slot, and refreshing or dropping
// the first-version blob. Every request carries a time that is later than any this process sent
// before, so that two writes in one millisecond are not taken for a replay.
//
//   TAVRY_RETURN_IF_ERROR(ClaimPhrase(node, keys, record));
//   TAVRY_RETURN_IF_ERROR(PutPhrasePart(person, node, record, self, set));
//
// Thread safety: any thread; no lock is held across a request.
#ifndef TAVRY_IDENTITY_RECOVERY_REQUESTS_H_
#define TAVRY_IDENTITY_RECOVERY_REQUESTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "identity/recovery_node.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {

// The most a sealed part may weigh at a node.
inline constexpr size_t kMaxSealedPart = 262144;
inline const base::Error ErrNoPreviousWriter =
    base::Error::New("no writer before this one is known");
// A node's answer to a put for a slot nobody claimed: only the words can claim one.
inline constexpr char kNothingClaimed[] = "nothing is claimed at that address";

// The time of the next request: now in Unix ms, or one more than the last one sent.
int64_t NextRequestAt();

// The key under which the book keeps what this device stored of the phrase at `node`.
std::string PublishedKey(const std::string& node, const vsync::PubKey& address);

// "claim" of the record's slot for its writer and generation, signed by the phrase's key.
base::Result<void> ClaimPhrase(const RecoveryNode& node, const vsync::PhraseKeys& keys,
                               const vsync::RecoveryPhrase& record);

// "putpart" of this device's part holding `set`, signed by the record's writer, through the
// node's back-off. "this device's set is %d bytes, more than a part may hold" (nothing sent) for
// a sealed part over kMaxSealedPart; ErrNodeResting; the transport error; the node's refusal.
base::Result<void> PutPhrasePart(reconcile::PersonContext& person, const RecoveryNode& node,
                                 const vsync::RecoveryPhrase& record, const vsync::DeviceID& device,
                                 const vsync::PersonSet& set);

// "rotate" to the record's writer, signed by its previous writer; ErrNoPreviousWriter without one.
base::Result<void> RotateAt(const RecoveryNode& node, const vsync::RecoveryPhrase& record);

// "dropall" of the record's slot at every node, signed by its writer; nothing for a record whose
// writer seed is all zero. Failures are logged only.
void DropPhraseSlot(const std::vector<RecoveryNode>& nodes, const vsync::RecoveryPhrase& record);

// "put" of the set as a first-version blob at each node whose copy differs from it, through the
// nodes' back-off; what was stored is noted in the book. Failures are logged only.
void PublishLegacyRecovery(reconcile::PersonContext& person, const std::vector<RecoveryNode>& nodes,
                           const vsync::PersonSet& set, const base::Key32& seed);

// "drop" of the first-version blob of `seed` at every node. Failures are logged only.
void DropRecovery(const std::vector<RecoveryNode>& nodes, const base::Key32& seed);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_RECOVERY_REQUESTS_H_
