// What the doctor does about the reserved records only the node holds: the findings, taking the
// records off the node, and keeping them as this device's own.
#include "reconcile/coordinator/sync/node_reserved.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/log.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/bucket_link.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

namespace {

// The owner test is the peer's type plus its own answer: a peer that is no ForgettingPeer, or that
// denies MayForget, makes this false. Audit, repair and keep all decide by it, so what a finding
// offers matches what DialOwnersBucket later lets through.
bool OwnersPeer(vsync::BlobPeer& home) {
  auto* forgetting = dynamic_cast<vsync::ForgettingPeer*>(&home);
  return forgetting != nullptr && forgetting->MayForget();
}

bool IsMembershipDoc(const vsync::NoteID& doc) {
  return doc == vsync::kHomeManifestID || vsync::IsScopeManifest(doc);
}

// Joins the per-author counts into one line. The sort runs on the finished text, count first, so
// "10 x" comes before "2 y"; it gives a stable order, not one by size. An empty map gives an empty
// string.
std::string AuthorList(const NodeOnly& set) {
  std::vector<std::string> parts;
  for (const auto& [author, count] : set.by) parts.push_back(i18n::Tr("%d %s", {count, author}));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The first number is the size of `keys`, while `unread` is not printed, so the total may exceed
// the refused and waiting counts: with 7 keys, 4 refused and 2 waiting, the text does not say what
// the last one is.
Finding FindingOf(const NodeOnly& set, bool owner) {
  std::string detail = i18n::Tr(
      "the node lists %d record(s) of %s that this device does not accept: %d it refuses, %d it "
      "would hold for good; %s. A device paired from the node gets them and judges them itself.",
      {set.keys.size(), DescribeReserved(set.id), set.refused, set.waiting, AuthorList(set)});
  detail += owner ? i18n::Tr(
                        " Repairing rejects them for the whole vault and asks the node to stop "
                        "serving them; it keeps their bytes.")
                  : i18n::Tr(" Only an owner's device can take them off the node.");
  // Keep turns membership documents away too, so the offer is withheld here rather than made and
  // then refused. Without an owner's device both flags of the finding are false.
  const bool keepable = owner && !set.keepable.empty() && !IsMembershipDoc(set.id);
  if (keepable) {
    detail += i18n::Tr(
        " Or keep them: this device signs them as its own, and every device accepts them.");
  }
  return Finding{.kind = "only-at-node",
                 .path = "",
                 .note = vsync::NoteHex(set.id),
                 .detail = std::move(detail),
                 .repairable = owner,
                 .keepable = keepable};
}

// The home bucket of an owner's device with its manifest; the link closes with the value.
struct OwnersBucket {
  // Home() is reached through this link, so a reference to the peer is good only while the
  // OwnersBucket lives; repair and keep hold the value until they return.
  std::unique_ptr<BucketLink> link;
  vsync::BucketManifest manifest;
};

// The checks run from cheap to costly: the configured address before any dialling, then the owner
// test on the live peer, and the manifest last, so a device that may not act never loads the list.
base::Result<OwnersBucket> DialOwnersBucket(VaultContext& cx, NodeBuckets& links) {
  if (cx.cloud.CloudURL().empty()) return ErrNoNode;
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<BucketLink> link, links.DialHomeBucket());
  if (!OwnersPeer(link->Home())) return ErrNotOwnersDevice;
  TAVRY_ASSIGN_OR_RETURN(vsync::BucketManifest manifest, NodeManifest(link->Home()));
  return OwnersBucket{std::move(link), std::move(manifest)};
}

// Takes the records in as this device's own, pass after pass while a pass kept one (a record
// waits for the one it builds on); how many the store holds now.
int Adopt(vsync::DocStore& docs, const vsync::NoteID& doc,
          std::vector<std::pair<vsync::ChunkKey, vsync::ChunkBytes>> records) {
  int kept = 0;
  // Each further pass needs a record that was kept and so left the list, which bounds the loop: n
  // records take at most n passes. With B listed before A, and B building on A, pass one keeps A
  // and puts B back, pass two keeps B, and the result is 2.
  for (bool progress = true; progress && !records.empty();) {
    progress = false;
    std::vector<std::pair<vsync::ChunkKey, vsync::ChunkBytes>> waiting;
    for (auto& [key, bytes] : records) {
      // A record that fails with an error is logged and dropped, not tried again in a later pass;
      // the others go on.
      if (auto adopted = docs.judging().AdoptChange(key, bytes); !adopted.ok()) {
        // Only the leading part of each id goes into the log line, next to the error.
        base::Log(i18n::Tr("[doctor] keeping record %x of %x: %v",
                           {IDLead(key.hash), IDLead(doc), adopted.error()}));
      } else if (docs.questions().Holds(doc, {key.hash})) {
        // Success of AdoptChange is not proof that the store holds the record, so the count rests
        // on asking the store afterwards.
        ++kept;
        progress = true;
      } else {
        // The bytes move on to the next pass's list, and the old list is replaced once this pass
        // ends.
        waiting.emplace_back(key, std::move(bytes));
      }
    }
    records = std::move(waiting);
  }
  return kept;
}

}  // namespace

// The order of the two casts matters: a peer that offers both forms must give the manifest with
// heads, and the bulk one is only the fallback.
base::Result<vsync::BucketManifest> NodeManifest(vsync::BlobPeer& home) {
  if (auto* headed = dynamic_cast<vsync::HeadedManifestPeer*>(&home)) {
    return headed->ManifestHeaded();
  }
  if (auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&home)) return bulk->Manifest();
  return base::Error::New("the node gives no list of the bucket's records");
}

// The clock is replaceable so that the age of remembered keys can be driven from outside. It is
// settled here once and const from then on, which is why it is read without `mu_`.
NodeReserved::NodeReserved(VaultContext& cx, NodeBuckets& links, IncomingChanges& incoming,
                           Clock clock)
    : cx_(cx),
      links_(links),
      incoming_(incoming),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void NodeReserved::Remember(const std::vector<NodeOnly>& sets) {
  const auto now = clock_();
  base::MutexLock lock(mu_);
  for (const NodeOnly& set : sets) {
    // A new audit replaces the document's earlier keys and restarts their time instead of merging.
    // Documents absent from `sets` keep their old entry, which Seen ignores once it is too old.
    seen_[set.id] = {std::set<vsync::ChunkKey>(set.keys.begin(), set.keys.end()), now};
  }
}

// This narrows a fresh look at the node to what was reported: if the audit counted {a, b} and the
// node now lists {b, c}, only b comes back. The result follows the order of `keys`.
std::vector<vsync::ChunkKey> NodeReserved::Seen(const vsync::NoteID& doc,
                                                const std::vector<vsync::ChunkKey>& keys) {
  const auto now = clock_();
  base::MutexLock lock(mu_);
  auto it = seen_.find(doc);
  // The limit itself counts as expired: at 9 min 59 s the keys still serve, at exactly 10 min they
  // do not. A document never audited gives the same empty answer.
  if (it == seen_.end() || now - it->second.at >= kNodeOnlyMemory) return {};
  std::vector<vsync::ChunkKey> out;
  for (const vsync::ChunkKey& k : keys) {
    if (it->second.keys.contains(k)) out.push_back(k);
  }
  return out;
}

void NodeReserved::Audit(VaultReport& report, vsync::BlobPeer& home,
                         const vsync::BucketManifest& manifest) {
  const bool owner = OwnersPeer(home);
  const std::vector<NodeOnly> sets = Collect(home, manifest);
  // Keys are remembered on every device, an owner's or not; the owner test is made again when a
  // repair or keep dials.
  Remember(sets);
  for (const NodeOnly& set : sets) report.findings.push_back(FindingOf(set, owner));
}

std::vector<RepairFailure> NodeReserved::RepairOnlyAtNode(const std::vector<vsync::NoteID>& docs) {
  if (docs.empty()) return {};
  // The path stays empty because the failure concerns the node, not a file of the vault.
  auto failed = [](const base::Error& err) {
    return std::vector<RepairFailure>{{"", i18n::Tr("taking records off the node: %v", {err})}};
  };
  auto bucket = DialOwnersBucket(cx_, links_);
  if (!bucket.ok()) return failed(bucket.error());
  vsync::BlobPeer& home = bucket->link->Home();
  std::vector<vsync::ChunkKey> keys;
  std::map<vsync::NoteID, std::vector<vsync::Hash32>> by_doc;
  // The records are collected again from the manifest just fetched, so one that the node dropped
  // since the audit falls out. Looping over the sets, not over `docs`, keeps an id listed twice
  // from doubling its keys.
  for (const NodeOnly& set : Collect(home, bucket->manifest)) {
    if (std::find(docs.begin(), docs.end(), set.id) == docs.end()) continue;
    for (const vsync::ChunkKey& k : Seen(set.id, set.keys)) {
      keys.push_back(k);
      // The same keys are kept in two shapes: the flat list for the vault-wide rejection and the
      // node, and hashes grouped by document for the local Reject.
      by_doc[k.note].push_back(k.hash);
    }
  }
  if (keys.empty()) return {};
  // Signed for every device first, so that no device holding a copy offers it again; a refusal
  // leaves everything as it was, for the next repair. Then rejected here too, a membership
  // document's records included, so that no later round takes them in while the node still lists
  // them.
  if (const auto& everywhere = cx_.seams.reject_records) {
    // The hook is optional; when it is unset, the repair goes straight on to the local rejection
    // and the node.
    if (auto recorded = everywhere(keys, kDoctorRejects); !recorded.ok()) {
      return failed(recorded.error());
    }
  }
  for (const auto& [doc, hashes] : by_doc) {
    if (auto rejected = cx_.docs->judging().Reject(doc, hashes); !rejected.ok()) {
      return failed(rejected.error());
    }
  }
  // The reference cast cannot throw here, since DialOwnersBucket has already found this peer to be
  // a ForgettingPeer. The node is asked last, so a failed rejection ends the repair with the
  // records still listed there.
  if (auto forgot = dynamic_cast<vsync::ForgettingPeer&>(home).ForgetForGood(keys); !forgot.ok()) {
    return failed(forgot.error());
  }
  base::Log(i18n::Tr(
      "[doctor] asked the node to stop listing %d vault-level record(s) this device does not "
      "accept",
      {keys.size()}));
  return {};
}

base::Result<void> NodeReserved::Keep(const vsync::NoteID& doc) {
  if (IsMembershipDoc(doc)) return ErrMembershipNotKeepable;
  TAVRY_ASSIGN_OR_RETURN(OwnersBucket bucket, DialOwnersBucket(cx_, links_));
  vsync::BlobPeer& home = bucket.link->Home();
  std::vector<vsync::ChunkKey> keys;
  for (const NodeOnly& set : Collect(home, bucket.manifest)) {
    // Only `keepable` is offered to Seen, so records that are waiting or refused for other reasons
    // stay out even though the audit counted them.
    if (set.id == doc) keys = Seen(doc, set.keepable);
  }
  // Also the way out when the audit is too old or never ran: the call succeeds without fetching or
  // pushing.
  if (keys.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::ChunkBytes> fetched, FetchRecords(home, keys));
  std::vector<std::pair<vsync::ChunkKey, vsync::ChunkBytes>> records;
  // Bytes are matched to keys by position, and the reply may be shorter or have gaps: for keys a,
  // b, c and a reply of a's bytes and one empty entry, only a goes on.
  for (size_t i = 0; i < fetched.size() && i < keys.size(); ++i) {
    if (!fetched[i].empty()) records.emplace_back(keys[i], std::move(fetched[i]));
  }
  const int kept = Adopt(*cx_.docs, doc, std::move(records));
  // This also covers a node that returned no bytes at all, since Adopt gives 0 for an empty list.
  if (kept == 0) return ErrNoneKept;
  // A failure to apply is only logged: the records are already in the store, and the push below
  // must still reach the node.
  if (auto applied = incoming_.ApplyChanged({doc}); !applied.ok()) {
    base::Log(
        i18n::Tr("[doctor] applying the kept records of %x: %v", {IDLead(doc), applied.error()}));
  }
  // A push error goes to the caller, but the adopted records stay in the store.
  TAVRY_RETURN_IF_ERROR(vsync::BucketSync(*cx_.docs).PushNotes(home, {doc}));
  base::Log(i18n::Tr("[doctor] kept %d record(s) of %x as this device's own", {kept, IDLead(doc)}));
  return base::Ok();
}

}  // namespace tavry::reconcile
