/*
 * Carries an organisation's new key generation through to its people document, its nodes and its
 * buckets' destroy keys, then drops the previous seed. FinishRotation reseals the document, reads
 * it back and hands it to PayDebts, which tries each outstanding task and tells whether all
 * succeeded. Only then is the previous seed cleared from the person's entry; until that happens, a
 * later call goes through the tasks again. RetagEverywhere keeps its progress in the sealed owners
 * part of the document, so nodes already done are skipped.
 */
#include "orgs/rotation_finish.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "orgs/chain_pins.h"
#include "orgs/destroy_rekey.h"
#include "orgs/list_call.h"
#include "orgs/node_chain.h"
#include "orgs/owner_envelopes.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_entry.h"
#include "orgs/verified_chain.h"
#include "reconcile/coordinator/person_set.h"
#include "vlog/vlog.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {
namespace {

// The document's key generation names the organisation's generation in its upper 16 bits.
uint32_t DocGenOf(uint32_t realm_gen) { return realm_gen << 16; }

// The edit that seals the document under the current generation.
bool Reseal(const RealmManager& m, RealmDocument& doc) {
  const vsync::Realm& cur = *m.realm();
  bool changed = false;
  // Only the upper 16 bits are compared. With cur.gen 3, a doc.gen of 196610 (3 << 16, plus 2)
  // stays as it is, while 131077 (2 << 16, plus 5) becomes 196608.
  if (doc.gen >> 16 != cur.gen) {
    doc.gen = DocGenOf(cur.gen);
    changed = true;
  }
  // An owners part that does not open is left as it stands and the edit goes on. RetagEverywhere
  // needs the same part and returns false without it, which keeps the rotation unfinished.
  if (base::Result<vsync::OwnersPart> part = OpenOwners(m, doc.doc.owners); part.ok()) {
    if (auto sealed = vsync::SealOwnersPart(cur, *part); sealed.ok()) {
      doc.doc.owners = std::move(*sealed);
      changed = true;
    }
  }
  changed |= SettleAdmins(m, doc);
  return changed;
}

bool Done(const std::vector<vsync::NodeRef>& nodes, const vsync::NodeRef& node) {
  // Nodes are matched by address alone; a differing ws does not make a node count as a new one.
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const vsync::NodeRef& n) { return n.addr == node.addr; });
}

// Whether every member of the list at `node` has a tag sealed to `to` now. One connection carries
// the node's list and every tag.
bool RetagAt(const RealmManager& m, const vsync::NodeRef& node, const vsync::PubKey& to) {
  base::Result<ListLink> link = ListLink::Dial(node);
  base::Result<cloudproto::BlobResp> read = link.ok()
                                                ? m.ListCallOn(*link, "list-read", {})
                                                : base::Result<cloudproto::BlobResp>(link.error());
  if (!read.ok()) {
    vlog::Debugf("[sync] realm: reading the list at {} to re-seal its tags: {}", node.addr,
                 read.error().Text());
    return false;
  }
  bool done = true;
  for (const ListedMember& member : m.ListedIn(*read)) {
    // A tag with neither invite nor member holds nothing to re-seal, so the member is passed over
    // without leaving the node unfinished.
    if (member.tag.invite.empty() && member.tag.member.empty()) continue;
    base::Result<std::vector<uint8_t>> sealed = vsync::SealListTag(to, member.tag);
    base::Result<cloudproto::BlobResp> sent =
        sealed.ok() ? m.ListCallOn(*link, "list-retag", member.member_key,
                                   [&](cloudproto::BlobReq& req) { req.tag = *sealed; })
                    : base::Result<cloudproto::BlobResp>(sealed.error());
    if (!sent.ok()) {
      vlog::Debugf("[sync] realm: re-sealing a tag at {}: {}", node.addr, sent.error().Text());
      // The loop goes on to the remaining members, but the node is not recorded as done, so its
      // whole list is retagged next time.
      done = false;
    }
  }
  return done;
}

// Records `added` as retagged at generation `gen` in the document at the node.
void RecordRetagged(const RealmManager& m, uint32_t gen, const std::vector<vsync::NodeRef>& added) {
  (void)m.EditDoc([&](RealmDocument& doc) {
    // Opened from the document this edit holds, not from the one the caller read, so nodes
    // recorded in between are kept.
    base::Result<vsync::OwnersPart> part = OpenOwners(m, doc.doc.owners);
    if (!part.ok()) return false;
    // The list counts for one generation only: nodes recorded under 4 say nothing about 5, so it
    // is emptied before the first node of a new generation is added.
    if (part->retagged_gen != gen) {
      part->retagged_gen = gen;
      part->retagged.clear();
    }
    for (const vsync::NodeRef& node : added) {
      part->retagged = vsync::AddNode(part->retagged, node.addr, node.ws).first;
    }
    base::Result<std::vector<uint8_t>> sealed = vsync::SealOwnersPart(*m.realm(), *part);
    if (!sealed.ok()) return false;
    doc.doc.owners = std::move(*sealed);
    return true;
  });
}

// The debts in their order, each tried; whether all are paid.
bool PayDebts(const RealmManager& m, RealmDocument& doc) {
  const uint32_t gen = m.realm()->gen;
  bool paid = true;
  auto owe = [&](bool debt_paid, std::string_view what) {
    if (debt_paid) return;
    vlog::Debugf("[sync] realm: generation {} {}", gen, what);
    paid = false;
  };
  // Each debt is a full call evaluated before owe sees its result, so one that fails does not keep
  // the later ones from being tried.
  owe(SpreadChain(m, doc), "is not at every node of the list yet");
  owe(SettleOwnerEnvelopes(m, doc), "still owes an owner their envelope");
  owe(RetagEverywhere(m, doc), "still owes a node its tags");
  owe(ReplaceDestroyKeys(m, doc), "still owes a bucket its destroy key");
  owe(RekeyManagersDestroy(m, doc), "still owes a bucket the managers' key");
  return paid;
}

}  // namespace

bool SpreadChain(const RealmManager& m, const RealmDocument& doc) {
  base::Result<std::vector<vsync::RealmRecord>> records = NodeChain(m.home(), m.list());
  // An empty chain counts as a failure too; taking it as spread would let the rotation finish with
  // nothing put to the nodes.
  if (!records.ok() || records->empty()) return false;
  // A home node that lies must not overwrite the good copies elsewhere.
  const vsync::PubKey realm = m.realm()->ID32();
  const std::optional<vsync::RealmChainPin> pin = PinOf(realm);
  base::Result<VerifiedRead> read = CheckChain(m.home().addr, *std::move(records),
                                               pin ? pin->gen : 0, pin ? &*pin : nullptr, realm);
  if (!read.ok()) {
    vlog::Debugf("[sync] realm: the chain at {}: {}", m.home().addr, read.error().Text());
    return false;
  }
  bool spread = true;
  for (const vsync::NodeRef& node : m.EveryNode(doc.doc, {})) {
    if (auto put = PutNodeChain(node, read->records, m.list()); !put.ok()) {
      vlog::Debugf("[sync] realm: the chain at {}: {}", node.addr, put.error().Text());
      // The other nodes still get the chain; the false result only keeps this debt open.
      spread = false;
    }
  }
  return spread;
}

bool RetagEverywhere(const RealmManager& m, const RealmDocument& doc) {
  base::Result<vsync::OwnersPart> part = OpenOwners(m, doc.doc.owners);
  if (!part.ok()) return false;
  const uint32_t gen = m.realm()->gen;
  // A list recorded under another generation is treated as empty, so every node is retagged to the
  // current tag key.
  const std::vector<vsync::NodeRef> retagged =
      part->retagged_gen == gen ? part->retagged : std::vector<vsync::NodeRef>{};
  const vsync::PubKey to = m.realm()->TagKey().pub;
  bool settled = true;
  std::vector<vsync::NodeRef> added;
  for (const vsync::NodeRef& node : m.EveryNode(doc.doc, {})) {
    if (Done(retagged, node)) continue;
    if (RetagAt(m, node, to)) {
      added.push_back(node);
    } else {
      settled = false;
    }
  }
  // A failed write only means the nodes are retagged again next time.
  if (!added.empty()) RecordRetagged(m, gen, added);
  return settled;
}

base::Result<void> FinishRotation(reconcile::PersonContext& person, const std::string& dir,
                                  const std::string& org) {
  base::Result<RealmManager> manager = RealmManager::Of(person, dir, org);
  // A manager that cannot be opened, one that is not an owner and one without a previous
  // generation all end here as success, with nothing written.
  if (!manager.ok() || !manager->owner() || !manager->prev()) return base::Ok();
  const RealmManager& m = *manager;
  if (auto sealed = m.EditDoc([&](RealmDocument& doc) { return Reseal(m, doc); }); !sealed.ok()) {
    return base::Error::Wrap("sealing the plan's people under the new generation: ",
                             sealed.error());
  }
  // Read after the reseal, so the debts work from the stored document and not from a copy older
  // than that edit.
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m.ReadDoc());
  // Unpaid debts are no error to the caller. The entry keeps its previous seed, so the next call
  // finds the rotation still open and tries again.
  if (!PayDebts(m, doc)) return base::Ok();
  uint32_t carried = 0;
  TAVRY_ASSIGN_OR_RETURN(bool saved, PutEntry(person, dir, m, [&](vsync::RealmEntry& e) {
                           // The entry may have been cleared since the manager was opened.
                           // Returning false then leaves its stamp alone and skips the log line
                           // below.
                           if (e.prev_seed.IsZero()) return false;
                           e.gen_at = reconcile::StampAfter(e.gen_at);
                           e.prev_seed = base::Key32();
                           e.prev_gen = 0;
                           carried = e.gen;
                           return true;
                         }));
  if (saved) {
    base::Logf("[sync] realm: {}'s plan's generation {} is carried through", m.mine().owner_name,
               carried);
  }
  return base::Ok();
}

}  // namespace tavry::orgs
