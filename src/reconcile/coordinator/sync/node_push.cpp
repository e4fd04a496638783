// Pushing committed changes to the vault's relay node soon after each commit, so that other
// devices see them without waiting for a whole sync round. Every commit leaves its chunks in the
// store's unsent set; a push drains that set over the idle bucket link, each chunk into the
// bucket of the scope its note belongs to and of each held shared scope carrying it. What cannot go
// now stays unsent for the next push or round: nothing here retries, beyond one fresh dial in place
// of a kept link the node closed.
#include <absl/cleanup/cleanup.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "base/log.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr size_t kPushBudget = 1048576;

// Puts the chunks (keys[i] holding bytes[i]) into `bucket`, in one request where it takes many.
base::Result<void> PutChunks(vsync::BlobPeer& bucket, const std::vector<vsync::ChunkKey>& keys,
                             const std::vector<std::vector<uint8_t>>& bytes) {
  if (auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&bucket)) return bulk->PutMany(keys, bytes);
  for (size_t i = 0; i < keys.size() && i < bytes.size(); ++i) {
    TAVRY_RETURN_IF_ERROR(bucket.Put(keys[i], bytes[i]));
  }
  return base::Ok();
}

// Puts the notes' stored chunks into `bucket`, for a note with bases only those beyond them, in
// batches of the bucket's budget; the first error.
base::Result<void> PushNotes(vsync::DocStore& docs, vsync::BlobPeer& bucket,
                             const std::vector<vsync::NoteID>& notes,
                             const std::map<vsync::NoteID, vsync::Heads>& bases) {
  auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&bucket);
  const size_t budget =
      bulk != nullptr && bulk->BatchBudget() > 0 ? size_t(bulk->BatchBudget()) : kPushBudget;
  std::vector<vsync::ChunkKey> keys;
  std::vector<std::vector<uint8_t>> bytes;
  size_t held = 0;
  auto put = [&]() -> base::Result<void> {
    if (keys.empty()) return base::Ok();
    TAVRY_RETURN_IF_ERROR(PutChunks(bucket, keys, bytes));
    keys.clear();
    bytes.clear();
    held = 0;
    return base::Ok();
  };
  for (const vsync::NoteID& note : notes) {
    auto base = bases.find(note);
    auto chunks = base != bases.end() && !base->second.empty()
                      ? docs.history().MissingFor(base->second, note)
                      : docs.ChunkKeysOf(note);
    if (!chunks.ok()) return chunks.error();
    for (const vsync::ChunkKey& key : *chunks) {
      TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, docs.ChunkBytes(key));
      if (held > 0 && held + chunk.size() > budget) TAVRY_RETURN_IF_ERROR(put());
      held += chunk.size();
      keys.push_back(key);
      bytes.push_back(std::move(chunk));
    }
  }
  return put();
}

}  // namespace

void NodeSync::PushCommittedSoon() {
  cx_.cloud.StateMoved();
  push_throttle_.Request(pacing_.Pace()->push_send, [this] {
    facets_.assets.CarryCommittedAssets();
    PushUnsent(false);
    facets_.releases.RecordCommittedAssets();
  });
}

void NodeSync::LinkIdleAgain() {
  if (cx_.docs->unsent().HasUnsent()) {
    PushCommittedSoon();
    return;
  }
  NameNewsSoon();
  PokeSoon();
}

void NodeSync::PushOwed() {
  if (!cx_.docs->unsent().HasUnsent()) return;
  if (cx_.docs->unsent().UnsentOverflowed()) cx_.cloud.PokeSyncSoon();
  cx_.handlers.Start([this] { PushUnsent(true); });
}

std::vector<vsync::ScopeID> NodeSync::BucketScopesOf(const vsync::NoteID& note,
                                                     const vsync::ScopeID& home) const {
  if (vsync::IsReserved(note)) return {cx_.ring->ScopeOfDoc(note).value_or(home)};
  const vsync::ScopeID owner = cx_.ring->ScopeOf(note);
  std::vector<vsync::ScopeID> out;
  if (owner == home ? !cx_.ring->LimitedTo().has_value()
                    : cx_.ring->ScopeKeysFor(owner).has_value()) {
    out.push_back(owner);
  }
  // A shared note's change waits in no bucket its other members read until the next whole round;
  // one of another person's vault, held here only through the scopes carrying it, would reach
  // none at all.
  for (const vsync::ScopeID& scope : cx_.seams.carriage->ScopesCarrying(note, home)) {
    if (std::find(out.begin(), out.end(), scope) == out.end()) out.push_back(scope);
  }
  if (out.empty()) out.push_back(owner);
  return out;
}

bool NodeSync::PushGroup(BucketLink& link, const vsync::ScopeID& scope,
                         const std::vector<vsync::ChunkKey>& keys,
                         const std::vector<std::vector<uint8_t>>& bytes) {
  auto failed = [&](std::string_view what, const base::Error& err) {
    base::Logf("[sync] {} could not be pushed to the node: {}", what, err.Text());
    if (IsConnectionGone(err)) link.MarkDead();
    return false;
  };
  if (scope == cx_.ring->HomeScope()) {
    // A copy limited to one scope has no home bucket to fill: its home chunks never go.
    if (cx_.ring->LimitedTo()) {
      cx_.docs->unsent().Sent(keys);
      return true;
    }
    if (auto put = PutChunks(link.Home(), keys, bytes); !put.ok()) {
      return failed("a commit", put.error());
    }
    cx_.docs->unsent().Sent(keys);
    return true;
  }
  vsync::BlobPeer* bucket = link.Scope(scope);
  if (bucket == nullptr) {
    cx_.docs->unsent().Sent(keys);  // no bucket of that scope this device can reach
    return true;
  }
  std::vector<vsync::NoteID> notes;
  for (const vsync::ChunkKey& key : keys) {
    if (notes.empty() || notes.back() != key.note) notes.push_back(key.note);
  }
  std::map<vsync::NoteID, vsync::Heads> bases;
  if (auto fn = scope_bases_.Get()) bases = (*fn)(scope);
  if (auto pushed = PushNotes(*cx_.docs, *bucket, notes, bases); !pushed.ok()) {
    return failed("a commit to a shared folder", pushed.error());
  }
  cx_.docs->unsent().Sent(keys);
  return true;
}

void NodeSync::PushUnsent(bool hold) {
  bool reached = false;
  absl::Cleanup news = [this, &reached] {
    NameNewsSoon();
    PokeSoon();
    // A device poked before the chunks reached the node found nothing there: the push that gets a
    // link pokes once more.
    if (!reached && cx_.docs->unsent().HasUnsent()) poke_owed_ = true;
  };
  if (cx_.Closing() || !cx_.docs->unsent().HasUnsent()) return;
  const std::string node = cx_.cloud.CloudURL();
  if (node.empty() || cx_.cloud.Paused() || !facets_.records.SyncAllowed()) return;
  if (!vault_.WaitSettled()) return;
  SyncLock::Shared keys_lock = cx_.sync_lock.Share();
  NodeBuckets::LinkLease lease{&links_,
                               hold ? links_.HoldBucketLink(node) : links_.TryBucketLink(node)};
  if (lease.held.link == nullptr) {
    vlog::Debugf("[sync] push: no idle link to the node; it follows once one is idle again");
    return;
  }
  reached = true;
  lease.held.link->SetQuiet(true);
  const vsync::ScopeID home = cx_.ring->HomeScope();
  for (bool more = true; more;) {
    vsync::OutgoingChunks::UnsentBatch batch = cx_.docs->unsent().UnsentChunks(kPushBudget);
    if (batch.keys.empty()) break;
    struct Group {
      std::vector<vsync::ChunkKey> keys;
      std::vector<std::vector<uint8_t>> bytes;
    };
    std::map<vsync::ScopeID, Group> groups;
    std::map<vsync::NoteID, std::vector<vsync::ScopeID>> scopes;
    for (size_t i = 0; i < batch.keys.size(); ++i) {
      const vsync::NoteID& note = batch.keys[i].note;
      auto [it, fresh] = scopes.try_emplace(note);
      if (fresh) it->second = BucketScopesOf(note, home);
      for (const vsync::ScopeID& scope : it->second) {
        Group& g = groups[scope];
        g.keys.push_back(batch.keys[i]);
        g.bytes.push_back(batch.bytes[i]);
      }
    }
    for (const auto& [scope, group] : groups) {
      if (PushGroup(*lease.held.link, scope, group.keys, group.bytes)) continue;
      if (!RedialStale(lease.held, node)) return;
      lease.held.link->SetQuiet(true);
      if (!PushGroup(*lease.held.link, scope, group.keys, group.bytes)) return;
    }
    cx_.cloud.StateMoved();
    more = batch.more;
  }
}

bool NodeSync::RedialStale(HeldLink& held, const std::string& node) {
  // The node may have closed a link kept idle since the last push or round; only a fresh link's
  // failure says the node is unreachable.
  if (!held.kept || !held.link->Dead()) return false;
  links_.ReleaseBucketLink(std::move(held));
  held = links_.HoldBucketLink(node);
  return held.link != nullptr;
}

}  // namespace tavry::reconcile
