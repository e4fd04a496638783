// Whether a vault that says it belongs to an organisation may be adopted: the claim carried in a
// share link or a vault join link is checked against the organisation's chain as a node keeps
// it, verified from this device's pin. The claim must be signed by the generation it names, and
// unless that generation is still the organisation's newest, the newest generation must list the
// vault. Nobody can dress a vault up as an organisation's to win a joiner's trust.
//
//   std::vector<vsync::NodeRef> nodes = ChainNodes(person, dir, body);
//   TAVRY_RETURN_IF_ERROR(AdmitRealmClaim(body.realm_claim, nodes, body.vault_id));
//
// Both adoptions (an opened share link, and a vault replica prepared from a join link) call
// AdmitRealmClaim with ChainNodes of the same link body and the vault id the link names, before
// anything of the vault is written, and end with its error.
//
// Thread safety: any thread; the pin memory (chain_pins.h) is the only state touched.
#ifndef TAVRY_ORGS_CLAIM_ADMISSION_H_
#define TAVRY_ORGS_CLAIM_ADMISSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm_invite.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::orgs {

// No node gave a chain that verifies; wrapped with ": " and the last node's error.
inline const base::Error ErrRealmUnchecked = base::Error::New(
    "this vault says it belongs to an organization that could not be checked; try again once "
    "the organization's nodes can be reached");
inline const base::Error ErrRealmNotListed = base::Error::New(
    "this vault says it belongs to an organization, and the organization does not list it: it "
    "was not made by anybody who may speak for the organization now");
inline constexpr char kNoChainNodeText[] = "no node to read the realm's chain at";

// What the form of a claim says, read by length and, for the "RC" forms, magic and version.
struct ClaimForm {
  vsync::PubKey realm{};  // the organisation key
  uint32_t gen = 0;       // the generation that claims
};
// Nothing for bytes of any other form (no bytes at all included).
std::optional<ClaimForm> ReadClaimForm(base::ByteSpan claim);

// The nodes to ask for the chain when adopting from `body`: its own node, the home node of the
// invitation it carries (`join`, may be null), and, when it carries a claim and `dir` is not
// empty, the home node of every live membership of the claimed organisation (a set that does not
// load only skips these). Each address once, in ascending byte order.
std::vector<vsync::NodeRef> ChainNodes(reconcile::PersonContext& person, const std::string& dir,
                                       const vsync::LinkBody& body,
                                       const vsync::RealmInvite* join = nullptr);

// Ok admits `vault`. Bytes that are no claim are admitted without asking anybody. Otherwise the
// nodes are asked in order (empty addresses skipped) for a chain that verifies from this device's
// pin, at its generation or later (from generation 0 without one), the first such chain is
// pinned, and the claim is admitted when its signature holds for `vault`, the generation it names
// is on the chain with the claim's signer as its key, and that generation is the newest or the
// newest lists the vault. Refusals: ErrRealmUnchecked wrapped with the last node's error (or
// kNoChainNodeText) when no node gave such a chain, ErrRealmNotListed otherwise. A claim of
// generation 0 is checked like any other: the key of generation 0 outlives the owners who held
// it.
base::Result<void> AdmitRealmClaim(base::ByteSpan claim, const std::vector<vsync::NodeRef>& nodes,
                                   const vsync::VaultID& vault);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_CLAIM_ADMISSION_H_
