// Making and retiring the person's recovery phrases. A phrase is twelve words that are stored
// nowhere; its record in the person set carries the public keys and a writer seed, so that every
// device of the person keeps its own part of the set current at the phrase's slot at each node.
// A revocation that this device takes up retires every phrase it held live before: the revoked
// device knows those phrases' writers and box keys, so it could move their slots to a writer of
// its own and plant a set that a later recovery would take. The person then makes a new phrase,
// which reaches no revoked device.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string words, EnableRecovery(person, /*replace=*/true));
//   TAVRY_RETURN_IF_ERROR(RetireRecoveryPhrase(person, id));   // id: 64 hex digits
//
// Thread safety: any thread; network requests run on the caller's task with no lock held.
#ifndef TAVRY_IDENTITY_RECOVERY_PHRASES_H_
#define TAVRY_IDENTITY_RECOVERY_PHRASES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

inline const base::Error ErrNoPersonForPhrase =
    base::Error::New("this device has no person yet; a phrase recovers a person");
inline const base::Error ErrNoRecoveryNode =
    base::Error::New("no cloud node is configured; a phrase needs a node to keep what it recovers");
inline const base::Error ErrNoSuchPhrase = base::Error::New("no such recovery phrase");

// Makes a phrase, claims its slot and stores this device's part at every recovery node, then
// records it in the set (with `replace`, every other live phrase retired at its creation time and
// its slot dropped); a first-version seed is replaced by a zero one and its blob dropped. The
// twelve words. Errors: ErrNoPersonForPhrase, ErrNoRecoveryNode, "the recovery phrase could not
// be stored anywhere: %w" (coded "recovery.node-outdated" when every node predates phrases; the
// set is then unchanged), the errors of loading, the device file and the edit.
base::Result<std::string> EnableRecovery(reconcile::PersonContext& person, bool replace);

// Retires the live phrase whose address the 64 hex digits `id` write, and drops its slot at every
// node. ErrNoPersonSetToEdit without an identity folder; ErrNoSuchPhrase for any other id.
base::Result<void> RetireRecoveryPhrase(reconcile::PersonContext& person, const std::string& id);

// What a revocation retired, as it stood before: the phrases with their writer seeds, and the
// first-version seed that was zeroed.
struct RetiredRecovery {
  std::vector<vsync::RecoveryPhrase> phrases;
  std::optional<base::Key32> legacy;
  bool Empty() const { return phrases.empty() && !legacy; }
};

// Inside a person-set edit that takes up a revocation: retires at `now` every live phrase whose
// address is in `held` (all live ones when `held` is null) and zeroes a first-version seed.
RetiredRecovery RetireForRevocation(vsync::PersonSet& set, int64_t now,
                                    const std::vector<vsync::PubKey>* held);

// After that edit was saved: drops what it retired at every recovery node of `set`.
void DropRetired(const reconcile::PersonContext& person, const vsync::PersonSet& set,
                 const RetiredRecovery& retired);

// The addresses of the set's live phrases.
std::vector<vsync::PubKey> LiveAddresses(const vsync::PersonSet& set);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_RECOVERY_PHRASES_H_
