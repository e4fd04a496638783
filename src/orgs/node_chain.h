// An organisation's chain as one relay node keeps it: read whole, or brought up to the records
// this device holds. Neither request is signed; the node keeps a record only when the chain up to
// it verifies, and a reader verifies whatever it reads (verified_chain.h).
//
//   TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::RealmRecord> chain, NodeChain(home, list));
//   TAVRY_RETURN_IF_ERROR(PutNodeChain(other, chain, list));   // sends only what differs
//
// Each call opens its own connection and closes it before it returns, on every path.
//
// Thread safety: any thread; calls share nothing.
#ifndef TAVRY_ORGS_NODE_CHAIN_H_
#define TAVRY_ORGS_NODE_CHAIN_H_

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm_chain.h"

namespace tavry::orgs {

// What one read takes at most; a longer chain fails the read.
inline constexpr size_t kMaxChainRecords = 65536;
inline constexpr size_t kMaxChainBytes = 8 * 1024 * 1024;

// The chain `node` keeps for `list` (a list id, or the organisation key a claim names), in
// generation order; empty when it keeps none. Errors: the dial's and the exchange's unchanged,
// "%s's chain is longer than this device reads (%d records, %d bytes at most)", and "a record of
// the realm's chain could not be read: %w" for the first record that does not decode; no part of
// a chain is returned with an error.
base::Result<std::vector<vsync::RealmRecord>> NodeChain(const vsync::NodeRef& node,
                                                        const vsync::PubKey& list);

// Reads the node's chain, then puts each of `records` whose link differs from the node's record
// at the same index (or that the node lacks), in order, on one connection. The first refused put
// ends the call with "generation %d: %w" (its index), sending nothing after it; records the node
// holds past the end of `records` are left alone. Nothing is dialled again when nothing differs.
base::Result<void> PutNodeChain(const vsync::NodeRef& node,
                                std::span<const vsync::RealmRecord> records,
                                const vsync::PubKey& list);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_NODE_CHAIN_H_
