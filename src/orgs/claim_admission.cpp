/*
 * Judges a vault's organisation claim against the organisation's chain. ChainNodes gathers where
 * to ask; AdmitRealmClaim reads the claim's form, takes the first chain that verifies from the
 * pin, pins it and leaves the verdict to Backs. That chain settles the matter: when it does not
 * back the claim, the remaining nodes are not asked.
 */
#include "orgs/claim_admission.h"

#include <algorithm>
#include <memory>

#include "identity/person_lock.h"
#include "orgs/chain_pins.h"
#include "orgs/verified_chain.h"
#include "vsync/realm/claim_format.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::orgs {

namespace cf = tavry::vsync::claim_format;

namespace {

// REQUIRES: `bytes` holds a whole key from `at` on; nothing here checks it, so ReadClaimForm
// settles the form first.
vsync::PubKey KeyAt(base::ByteSpan bytes, size_t at) {
  vsync::PubKey key;
  std::copy_n(bytes.begin() + at, key.size(), key.begin());
  return key;
}

// An address already listed keeps its first port, which is why the link's own node goes in first:
// 443, then 9 for the same address, leaves 443.
void Add(std::vector<vsync::NodeRef>& nodes, const std::string& addr, int64_t ws) {
  nodes = vsync::AddNode(nodes, addr, ws).first;
}

// Whether the verified chain backs the claim: signed by the generation it names, and that
// generation the newest or the newest listing the vault.
bool Backs(const vsync::RealmChain& chain, base::ByteSpan claim, const ClaimForm& form,
           const vsync::VaultID& vault) {
  std::optional<vsync::PubKey> realm = vsync::VerifyRealmClaim(claim, vault);
  std::optional<vsync::PubKey> signer = vsync::ClaimSigner(claim);
  if (!realm || *realm != form.realm || !signer) return false;
  // `form.gen` is just a number read from the claim, so its range is tested before it indexes
  // `links`: generation 5 on a chain of 3 links is refused.
  if (form.gen >= chain.links.size() || chain.links[form.gen].sign != *signer) return false;
  return form.gen == chain.Head().gen || chain.Registered(vault);
}

}  // namespace

std::optional<ClaimForm> ReadClaimForm(base::ByteSpan claim) {
  if (claim.size() == cf::kFormA || claim.size() == cf::kFormB) {
    return ClaimForm{KeyAt(claim, cf::kARealm), 0};
  }
  if (!cf::IsGenForm(claim)) return std::nullopt;
  return ClaimForm{KeyAt(claim, cf::kRCRealm), cf::ReadGen(claim)};
}

std::vector<vsync::NodeRef> ChainNodes(reconcile::PersonContext& person, const std::string& dir,
                                       const vsync::LinkBody& body,
                                       const vsync::RealmInvite* join) {
  std::vector<vsync::NodeRef> nodes;
  Add(nodes, body.node, body.ws_port);
  if (join != nullptr) Add(nodes, join->home.addr, join->home.ws);
  std::optional<ClaimForm> form = ReadClaimForm(body.realm_claim);
  if (!form || dir.empty()) return nodes;
  base::Result<std::shared_ptr<const vsync::PersonSet>> set =
      identity::PeekPersonSetLocked(person, dir);
  if (!set.ok()) return nodes;
  for (const vsync::Membership& m : (*set)->memberships) {
    // The four-iterator equal compares lengths too, so a 33-byte `realm_pub` that starts with the
    // key does not match.
    if (m.Ended() || !std::equal(m.realm_pub.begin(), m.realm_pub.end(), form->realm.begin(),
                                 form->realm.end())) {
      continue;
    }
    Add(nodes, m.home.addr, m.home.ws);
  }
  return nodes;
}

base::Result<void> AdmitRealmClaim(base::ByteSpan claim, const std::vector<vsync::NodeRef>& nodes,
                                   const vsync::VaultID& vault) {
  std::optional<ClaimForm> form = ReadClaimForm(claim);
  if (!form) return base::Ok();  // no claim that could be checked
  const std::optional<vsync::RealmChainPin> pin = PinOf(form->realm);
  base::Error kept = base::Error::New(kNoChainNodeText);
  std::optional<VerifiedRead> read;
  for (const vsync::NodeRef& node : nodes) {
    if (node.addr.empty()) continue;
    base::Result<VerifiedRead> got =
        VerifiedChain(node, pin ? pin->gen : 0, pin ? &*pin : nullptr, form->realm);
    if (got.ok()) {
      read = std::move(got).value();
      break;
    }
    // A later failure replaces this one; with the pin at 4, a node whose chain ends at 3 lands
    // here and the next is asked.
    kept = got.error();
  }
  if (!read) {
    return base::Error::WrapText(ErrRealmUnchecked.Text() + ": " + kept.Text(), ErrRealmUnchecked,
                                 kept);
  }
  // Pinned before the verdict, so even a refused claim can move this device's pin forward.
  RememberPin(form->realm, vsync::PinOf(read->chain));
  if (!Backs(read->chain, claim, *form, vault)) return ErrRealmNotListed;
  return base::Ok();
}

}  // namespace tavry::orgs
