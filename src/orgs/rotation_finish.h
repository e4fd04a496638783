// Carrying a rotation through: everything that depends on the organisation's keys follows the
// generation a rotation committed. Each of these is a debt of the generation, paid in this order
// at every upkeep of an owner's membership until none is owed, when the previous generation is
// forgotten:
//   the chain at every node of the list        SpreadChain
//   the generation in every other owner's hand SettleOwnerEnvelopes (owner_envelopes.h)
//   every member's tag sealed to the new key   RetagEverywhere
//   the buckets' destroy keys                  ReplaceDestroyKeys (destroy_rekey.h)
//   the buckets' managers' key                 RekeyManagersDestroy (destroy_rekey.h)
// A debt is remembered only by its absence from the owners' part or the register (`enveloped`,
// `retagged` with `retaggedGen`, the keys recorded), so a repeated pass costs reads but repeats
// no grant, retag or key replacement already done.
//
//   TAVRY_RETURN_IF_ERROR(FinishRotation(person, dir, "acme"));   // the chain upkeep logs it
//
// Thread safety: any thread; the people document changes only through RealmManager::EditDoc and
// the entry only through PutEntry.
#ifndef TAVRY_ORGS_ROTATION_FINISH_H_
#define TAVRY_ORGS_ROTATION_FINISH_H_

#include <string>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

// Nothing, and no error, unless this device is an owner holding a previous generation. Seals the
// people document and its owners' part under the current generation (with the admins settled in
// the same edit), then pays the debts, each unpaid one writing a debug line; with all of them
// paid the previous generation is dropped from the entry ("[sync] realm: %s's plan's generation
// %d is carried through"). Errors: "sealing the plan's people under the new generation: %w", the
// document's read, the entry's write.
base::Result<void> FinishRotation(reconcile::PersonContext& person, const std::string& dir,
                                  const std::string& org);

// Copies the home node's chain, checked against this device's pin, to every node of `doc`'s
// list; whether every node took it. A node that refuses writes the debug line "[sync] realm: the
// chain at %s: %v". REQUIRES: `m.owner()`.
bool SpreadChain(const RealmManager& m, const RealmDocument& doc);

// Seals the tag of every listed member that names an invitation or a member id to the current
// generation's tag key, at every node not yet in the owners' part's `retagged` for this
// generation, and records the nodes done; whether no node stays owed. A node whose list cannot be
// read, or one of whose tags cannot be sealed or is refused, stays owed (debug lines "[sync]
// realm: reading the list at %s to re-seal its tags: %v", "[sync] realm: re-sealing a tag at %s:
// %v"). REQUIRES: `m.owner()`.
bool RetagEverywhere(const RealmManager& m, const RealmDocument& doc);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_ROTATION_FINISH_H_
