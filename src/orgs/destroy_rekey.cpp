/*
 * Moves granted bucket keys to a newer generation in two phases: the nodes are asked one bucket at
 * a time to swap the old key for the new public key, then the swaps that went through are recorded
 * in the register by one edit. Both public functions take this path and differ in the key list
 * they walk, in how they derive the old pair and the new public key, and in whether a document
 * generation is recorded. The result tells the caller whether to run again.
 */
#include "orgs/destroy_rekey.h"

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "orgs/realm_bucket_keys.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/keys/key_deletion.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

using KeyList = std::vector<vsync::RealmDestroyKey> vsync::RealmVaultEntry::*;

// A bucket whose key the node moved to `pub`.
struct Replaced {
  // The entry's id in the document's vaults, by which Record finds it again in the copy being
  // edited.
  std::string vault;
  vsync::Hash32 bucket{};
  vsync::PubKey pub{};
};

// The old pair of a granted element, when it is one this manager derives; none otherwise.
using OldKeyOf = std::function<std::optional<vsync::RendezvousKey>(const vsync::RealmDestroyKey&)>;
using NewPubOf = std::function<vsync::PubKey(const vsync::Hash32&)>;

bool Live(const vsync::RealmVaultEntry& e) {
  return e.removed == 0 && e.deleted == 0 && !e.node.addr.empty();
}

// Asks each live entry's node to replace the old keys of `list`; whether every request went.
bool ReplaceAtNodes(const vsync::RealmDoc& doc, KeyList list, const OldKeyOf& old_of,
                    const NewPubOf& new_of, std::string_view what, std::vector<Replaced>& done) {
  bool paid = true;
  for (const auto& [id, entry] : doc.vaults) {
    if (!Live(entry)) continue;
    for (const vsync::RealmDestroyKey& k : entry.*list) {
      // A key that was never granted has no right at the node to hand on.
      if (!k.granted) continue;
      std::optional<vsync::RendezvousKey> old = old_of(k);
      // Passed over without counting as owed: the key is already the new one, or not one this
      // manager can prove.
      if (!old) continue;
      const vsync::PubKey pub = new_of(k.bucket);
      if (base::Result<void> r = ReplaceBucketKey(entry.node, *old, k.bucket, pub); !r.ok()) {
        base::Logf("[sync] realm: replacing the {} on a bucket of {} (will try again): {}", what,
                   entry.name, r.error().Text());
        // One refusal marks the whole pass as owed, but the loop goes on so that the other buckets
        // still move.
        paid = false;
        continue;
      }
      // Noted only once the node has accepted, so the register keeps naming the old key wherever
      // the swap failed.
      done.push_back({id, k.bucket, pub});
    }
  }
  return paid;
}

// Records each replacement in `list` of its entry, uncertified and at `gen` when given; whether
// any key changed.
bool Record(vsync::RealmDoc& doc, const std::vector<Replaced>& done, KeyList list,
            std::optional<uint32_t> gen) {
  bool any = false;
  for (const Replaced& r : done) {
    // The edit is handed its own document, not the one the nodes were asked from, so an entry may
    // be gone by now.
    auto it = doc.vaults.find(r.vault);
    if (it == doc.vaults.end()) continue;
    bool changed = false;
    for (vsync::RealmDestroyKey& k : it->second.*list) {
      // An element already at the new key is left alone, which keeps its certificate and spares
      // the entry a new stamp.
      if (k.bucket != r.bucket || vsync::SamePub(k.pub, r.pub)) continue;
      k.pub.assign(r.pub.begin(), r.pub.end());
      // The certificate was given for the old key. The granted flag stays, as the node has already
      // taken the new key.
      k.cert.clear();
      if (gen) k.gen = *gen;
      changed = true;
    }
    if (!changed) continue;
    it->second.updated_at = reconcile::StampAfter(it->second.updated_at);
    any = true;
  }
  return any;
}

// ReplaceAtNodes, then Record through the manager's edit; whether nothing stays owed.
bool Rekey(const RealmManager& manager, const RealmDocument& doc, KeyList list,
           const OldKeyOf& old_of, const NewPubOf& new_of, std::optional<uint32_t> gen,
           std::string_view what, std::string_view recording) {
  std::vector<Replaced> done;
  const bool paid = ReplaceAtNodes(doc.doc, list, old_of, new_of, what, done);
  // No swap means no edit, yet the result can still be false, when every request failed.
  if (done.empty()) return paid;
  base::Result<RealmDocument> written =
      manager.EditDoc([&](RealmDocument& d) { return Record(d.doc, done, list, gen); });
  // The nodes have moved but the register still names the old keys, so this is false even if every
  // request went.
  if (!written.ok()) {
    base::Logf("[sync] realm: {}: {}", recording, written.error().Text());
    return false;
  }
  return paid;
}

}  // namespace

bool ReplaceDestroyKeys(const RealmManager& manager, const RealmDocument& doc) {
  if (!manager.realm() || !manager.prev()) return true;
  const vsync::Realm& now = *manager.realm();
  const vsync::Realm& prev = *manager.prev();
  return Rekey(
      manager, doc, &vsync::RealmVaultEntry::destroy,
      [&](const vsync::RealmDestroyKey& k) -> std::optional<vsync::RendezvousKey> {
        // Comparing public halves first means the previous private key is derived only for an
        // element that holds it; one already moved fails here, so a later pass asks only for what
        // is left.
        if (!vsync::SamePub(k.pub, vsync::DestroyPub(prev, k.bucket))) return std::nullopt;
        return prev.DestroyKey(k.bucket);
      },
      [&](const vsync::Hash32& bucket) { return vsync::DestroyPub(now, bucket); }, std::nullopt,
      "plan's key", "recording the plan's replaced keys");
}

bool RekeyManagersDestroy(const RealmManager& manager, const RealmDocument& doc) {
  const std::optional<base::Key32> now = manager.DocKey(doc.gen);
  // Without the key of the document's generation there is nothing to move to, and nothing counts
  // as owed.
  if (!now) return true;
  return Rekey(
      manager, doc, &vsync::RealmVaultEntry::managers,
      [&](const vsync::RealmDestroyKey& k) -> std::optional<vsync::RendezvousKey> {
        if (k.gen == doc.gen) return std::nullopt;
        const std::optional<base::Key32> old = manager.DocKey(k.gen);
        // The recorded generation only picks which old key to try; the public key must match it
        // too before the pair is used.
        if (!old || !vsync::SamePub(k.pub, vsync::ManagersPub(*old, k.bucket))) {
          return std::nullopt;
        }
        return vsync::ManagersDestroyKey(*old, k.bucket);
      },
      [&](const vsync::Hash32& bucket) { return vsync::ManagersPub(*now, bucket); }, doc.gen,
      "managers' key", "recording the managers' replaced keys");
}

}  // namespace tavry::orgs
