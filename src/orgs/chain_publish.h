// An owner's device keeps the organisation's chain at every node of its list: when the home node
// keeps none it mints generation 0 from the organisation's keys, and at each upkeep it copies the
// home node's chain, once verified against this device's pin, to every node, so that a node added
// to the list or one that missed a generation catches up and a home node that lies cannot
// overwrite the good copies elsewhere.
//
//   TAVRY_RETURN_IF_ERROR(PublishRealmChain(person, dir, membership));   // the upkeep logs it
//
// Thread safety: any thread; no lock is held across a node's answer.
#ifndef TAVRY_ORGS_CHAIN_PUBLISH_H_
#define TAVRY_ORGS_CHAIN_PUBLISH_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_doc.h"
#include "vsync/realm/realm_link.h"

namespace tavry::orgs {

inline constexpr char kPastGeneration0Text[] = "a realm past generation 0 with no chain";

// Nothing, and no error, unless this device holds the keys of the membership's organisation (an
// admin's membership does nothing). Errors, with nothing written: the people document's read,
// the home node's chain read, minting, and the home chain's check (verified_chain.h, from the pin
// held). A node that refuses a put is logged "[sync] realm: the plan's chain at %s (will try
// again): %v" and the others are still written; a minted generation 0 is logged "[sync] realm:
// %s's plan published its generation 0" with the owner name the membership records. The chain
// published is pinned.
base::Result<void> PublishRealmChain(reconcile::PersonContext& person, const std::string& dir,
                                     const vsync::Membership& membership);

// The record of `link`, carrying the register set `set`, with the continuity signature of
// `signer` (the generation that signs the link).
vsync::RealmRecord RecordOf(const vsync::RealmLink& link, const vsync::Realm& signer,
                            std::vector<vsync::Hash32> set);

// Generation 0's record from the owner's keys: no previous link, signed by itself, no reroot,
// and the register set of `doc` seeded with generation 0's seed. kPastGeneration0Text when the
// keys are past generation 0; stores nothing. REQUIRES: `m.owner()`.
base::Result<vsync::RealmRecord> MintGeneration0(const RealmManager& m, const vsync::RealmDoc& doc);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_CHAIN_PUBLISH_H_
