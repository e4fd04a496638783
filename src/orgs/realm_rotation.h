// Moving an organisation to its next key generation: a fresh seed, and with it fresh sign, list,
// tag, owners' box, document and destroy keys, chained to the current generation by a link the
// current generation signs. Only an owner's device, which holds the seed, rotates.
//
//   TAVRY_RETURN_IF_ERROR(RotateRealm(person, dir, "acme"));
//   RotateRealmAfter(person, dir, "acme", "a removal");   // failures only logged, and owed
//
// A rotation is safe against crashes and against two owners rotating at once. The new generation
// is first stored in this person's organisation entry as pending (its seed and chain record),
// then published at the home node, then at every node of the list, and only then committed in
// the entry; a failure after the pending generation is stored leaves it for the next rotation,
// which publishes the same seed and record again, so that a generation that reached the home
// node is never published under another seed by this person's devices. The home node's chain
// decides between owners: whoever publishes generation N + 1 there first makes every other
// owner's rotation from N fail with ErrAnotherOwner, and that owner takes the new generation
// from the winner's envelope. What the new generation still owes is carried through by
// FinishRotation (rotation_finish.h).
//
// Thread safety: any thread; the entry changes only under the person lock (realm_entry.h), and
// the record of owed rotations is guarded by a process-wide lock.
#ifndef TAVRY_ORGS_REALM_ROTATION_H_
#define TAVRY_ORGS_REALM_ROTATION_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

// Another owner's device won the race to the same generation: expected, never logged.
inline const base::Error ErrAnotherOwner =
    base::Error::New("another owner's device has moved the plan to that generation");
inline constexpr char kOnlyOwnerRotates[] = "only the plan's owner can do that";
inline constexpr char kNoChainYet[] =
    "the plan has no chain yet; it is published at the next upkeep";
inline constexpr char kAheadOfChain[] = "this device's generation is ahead of the plan's chain";
// The people document's key generation keeps the organisation's generation in 16 bits.
inline constexpr char kLastGeneration[] = "the plan has reached its last generation";

// Moves `org` to its next generation for the person of `dir`, then returns FinishRotation's
// result. Refusals before any node is asked: the manager's, kOnlyOwnerRotates, kLastGeneration.
// Then the home node's chain read; kNoChainYet; the chain check against this device's pin
// (verified_chain.h); ErrAnotherOwner wrapped as "%w: generation %d" when the chain is past this
// device's generation; kAheadOfChain when it is behind. A pending generation that the home chain
// already ends with (its commit failed after publishing) is committed, not refused. Making the
// generation: the people document's read, the entry's write. Publishing: "generation %d does not
// verify: %w", "publishing generation %d at the plan's home: %w" (the pending generation is
// kept); other nodes that refuse are logged "[sync] realm: generation %d at %s (the upkeep tries
// again): %v". Then the commit's error. The chain published is pinned.
base::Result<void> RotateRealm(reconcile::PersonContext& person, const std::string& dir,
                               const std::string& org);

// RotateRealm after a change that took keys away (`after` names it in the log line). A failure
// leaves the rotation owed (RotationOwed) for the upkeep; it is logged unless it is another
// owner's move.
void RotateRealmAfter(reconcile::PersonContext& person, const std::string& dir,
                      const std::string& org, std::string_view after);

// Whether a rotation of `org` failed after a change that asked for one, and none has succeeded
// in this process since.
bool RotationOwed(const std::string& dir, const std::string& org);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_ROTATION_H_
