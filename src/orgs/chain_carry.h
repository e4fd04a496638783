// A vault claimed by an organisation keeps the organisation's chain at its own node too, which
// every person joining the vault asks: the chain is copied from the organisation's home node,
// once it verifies against this device's pin as the organisation's own.
//
//   CarryRealmChain(vault, person);   // the per-vault upkeep, and before a link to it is made
//
// The organisation's home node and list id are those of this person's membership whose
// organisation key is the claim's.
//
// Thread safety: any thread while the vault is open; no lock is held across a node's answer.
#ifndef TAVRY_ORGS_CHAIN_CARRY_H_
#define TAVRY_ORGS_CHAIN_CARRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/node_ref.h"

namespace tavry::orgs {

// What carrying reads of a vault.
struct CarriedVault {
  std::vector<uint8_t> claim;  // the keyring's organisation claim
  vsync::NodeRef node;         // the vault's node, or the default node
  std::string name;            // the base name of the vault's folder, for the log
};

// A claim of this person's own organisation, which no membership names, gets generation 0 of its
// chain at the vault's node when that node keeps none for it, so that joiners can check it.
// Otherwise nothing when the claim is no organisation claim, no membership of `dir` names its
// organisation with a home address and a list id, the vault has no node or its node is the home
// node, or the home chain cannot be read or is empty. A home chain that does not verify as the
// organisation's (verified_chain.h), or a node that refuses the put, is logged "[sync] realm: the
// plan's chain at %s's node: %v" with the vault's name; the chain taken is pinned. Reports nothing.
void CarryRealmChain(reconcile::PersonContext& person, const std::string& dir,
                     const CarriedVault& vault);
// The same for an open vault, from its keyring, its node and its folder.
void CarryRealmChain(reconcile::Coordinator& vault, reconcile::PersonContext& person);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_CHAIN_CARRY_H_
