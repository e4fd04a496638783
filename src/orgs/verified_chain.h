// The one way this device takes an organisation's chain from a node: read, verified link by link
// from generation 0, named for the organisation asked about, reaching the generation the caller
// knows of and extending the pin this device holds. The register set each record carries is made
// here too.
//
//   TAVRY_ASSIGN_OR_RETURN(VerifiedRead read, VerifiedChain(home, pin ? pin->gen : 0, pin, list));
//   RememberPin(realm, vsync::PinOf(read.chain));   // the callers pin what they verified
//
// Thread safety: any thread; nothing is kept between calls, and the pin memory is not touched.
#ifndef TAVRY_ORGS_VERIFIED_CHAIN_H_
#define TAVRY_ORGS_VERIFIED_CHAIN_H_

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

struct VerifiedRead {
  vsync::RealmChain chain;                  // links and register sets, one per generation
  std::vector<vsync::RealmRecord> records;  // as the node keeps them
};

// Checks `records` as read from the node at `addr` for the organisation `id` (its list id or its
// organisation key). Errors, in this order: "%s keeps no chain for this realm" for none; the
// chain check's error (wrapping vsync::ErrRealmChain); "%s's chain is another realm's" when
// generation 0 names neither `id` as its organisation key nor as its list id; "%s's chain stops
// at generation %d and the realm is at %d" below `lowest`; "%s's chain is not the one this device
// holds" when `pin` (may be null) does not extend to it.
base::Result<VerifiedRead> CheckChain(std::string_view addr,
                                      std::vector<vsync::RealmRecord> records, uint32_t lowest,
                                      const vsync::RealmChainPin* pin, const vsync::PubKey& id);

// NodeChain of `node` for `id` (its errors unchanged), then CheckChain.
base::Result<VerifiedRead> VerifiedChain(const vsync::NodeRef& node, uint32_t lowest,
                                         const vsync::RealmChainPin* pin, const vsync::PubKey& id);

// The register set of a generation seeded with `seed`: the marks of the vaults of the document's
// register that are neither removed nor deleted and whose key is 32 hexadecimal digits (other
// keys are skipped), padded and sorted as vsync::RealmVaultSetSeeded makes it.
std::vector<vsync::Hash32> RegisterSet(const vsync::PubKey& realm, const vsync::RealmDoc& doc,
                                       const base::Key32& seed);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_VERIFIED_CHAIN_H_
