/*
 * Copies the organisation's chain from its home node to the nodes of its list, starting the chain
 * when the home node has none. Read or minted, the chain passes CheckChain before it is pinned and
 * put, and an error up to there returns with no node written. A failed put is only logged, and the
 * next run offers the chain again.
 */
#include "orgs/chain_publish.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "orgs/chain_pins.h"
#include "orgs/node_chain.h"
#include "orgs/verified_chain.h"
#include "vsync/realm/realm_link.h"

namespace tavry::orgs {

vsync::RealmRecord RecordOf(const vsync::RealmLink& link, const vsync::Realm& signer,
                            std::vector<vsync::Hash32> set) {
  const auto encoded = link.Encode();
  const vsync::Signature cont = vsync::Continue(signer, link);
  return vsync::RealmRecord{
      {encoded.begin(), encoded.end()}, {cont.begin(), cont.end()}, std::move(set)};
}

base::Result<vsync::RealmRecord> MintGeneration0(const RealmManager& m,
                                                 const vsync::RealmDoc& doc) {
  const vsync::Realm& realm = *m.realm();
  if (!realm.Generation0()) return base::Error::New(kPastGeneration0Text);
  std::vector<vsync::Hash32> set = RegisterSet(realm.ID32(), doc, realm.seed);
  // The link is made from `set` before the return moves it away, so link and record come from the
  // same hashes.
  const vsync::RealmLink link = vsync::LinkFor(realm, nullptr, set, 0, false);
  return RecordOf(link, realm, std::move(set));
}

base::Result<void> PublishRealmChain(reconcile::PersonContext& person, const std::string& dir,
                                     const vsync::Membership& membership) {
  base::Result<RealmManager> m = RealmManager::Of(person, dir, membership.org);
  if (!m.ok() || !m->owner()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m->ReadDoc());
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::RealmRecord> chain, NodeChain(m->home(), m->list()));
  if (chain.empty()) {
    TAVRY_ASSIGN_OR_RETURN(vsync::RealmRecord first, MintGeneration0(*m, doc.doc));
    base::Logf("[sync] realm: {}'s plan published its generation 0", membership.owner_name);
    chain.push_back(std::move(first));
  }
  const vsync::PubKey realm = m->realm()->ID32();
  // Merging the membership's pin first makes the check start from the later of the two: 3 in
  // memory and 5 here gives 5.
  if (membership.chain) RememberPin(realm, *membership.chain);
  const std::optional<vsync::RealmChainPin> pin = PinOf(realm);
  TAVRY_ASSIGN_OR_RETURN(VerifiedRead read,
                         CheckChain(m->home().addr, std::move(chain), pin ? pin->gen : 0,
                                    pin ? &*pin : nullptr, realm));
  RememberPin(realm, vsync::PinOf(read.chain));
  // The home node is in this list too, which is how a minted generation 0 reaches it.
  for (const vsync::NodeRef& node : m->EveryNode(doc.doc, {})) {
    if (base::Result<void> put = PutNodeChain(node, read.records, m->list()); !put.ok()) {
      base::Logf("[sync] realm: the plan's chain at {} (will try again): {}", node.addr,
                 put.error().Text());
    }
  }
  return base::Ok();
}

}  // namespace tavry::orgs
