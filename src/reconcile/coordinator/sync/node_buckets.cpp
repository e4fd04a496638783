#include "reconcile/coordinator/sync/node_buckets.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/log.h"
#include "reconcile/coordinator/attachment_errors.h"
#include "reconcile/coordinator/context.h"
#include "vsync/ids/note_ids.h"
#include "wsconn/node_address.h"

namespace tavry::reconcile {

bool NodeBuckets::SyncWanted() const { return cx_.cloud.RoundAsked() || cx_.whole_round; }

void NodeBuckets::SetBucketLinks(std::shared_ptr<BucketLinks> links) {
  std::shared_ptr<BucketLinks> replaced;
  {
    base::MutexLock guard(mu_);
    replaced = std::exchange(links_, std::move(links));
  }
  if (replaced != nullptr) replaced->CloseIdle();
}

std::shared_ptr<BucketLinks> NodeBuckets::Links() {
  base::MutexLock guard(mu_);
  return links_;
}

base::Result<std::unique_ptr<BucketLink>> NodeBuckets::DialHomeBucket(std::stop_token stop) {
  const std::string node = cx_.cloud.CloudURL();
  if (node.empty()) return ErrNoCloudNode;
  std::shared_ptr<BucketLinks> links = Links();
  if (links == nullptr) return ErrNodeUnreachable;
  return links->Dial(wsconn::NativeCloudUrl(node), std::move(stop));
}

HeldLink NodeBuckets::HoldBucketLink(const std::string& node) {
  std::shared_ptr<BucketLinks> links = Links();
  if (links == nullptr) return {};
  const std::string dialled = wsconn::NativeCloudUrl(node);
  base::Result<HeldLink> taken = links->Take(dialled);
  if (!taken.ok()) {
    base::Logf("[sync] could not reach the node {}: {}", node, taken.error().Text());
    return {};
  }
  // The node is up: the person's exchanges with it need not wait out a rest from a failure.
  if (cx_.seams.person) cx_.seams.person->node_rests().Answered(dialled);
  return *std::move(taken);
}

HeldLink NodeBuckets::TryBucketLink(const std::string& node) {
  std::shared_ptr<BucketLinks> links = Links();
  if (links == nullptr) return {};
  return links->Try(wsconn::NativeCloudUrl(node));
}

// A commit's push goes only over the idle link, so one made while a round or a pull held it
// follows once the link is idle again, instead of waiting for the next periodic round.
void NodeBuckets::ReleaseBucketLink(HeldLink held) {
  if (held.link == nullptr) return;
  if (cx_.Closing()) held.link->MarkDead();
  const bool alive = !held.link->Dead();
  if (std::shared_ptr<BucketLinks> links = Links()) links->Release(std::move(held));
  if (alive && !cx_.Closing() && link_idle) link_idle();
}

// The manifest first, then each missing piece: a fetch cut off anywhere leaves a manifest the
// next fetch completes, never a piece without its manifest.
base::Result<void> NodeBuckets::PullAssetChunks(const std::string& node, const vsync::AssetRef& ref,
                                                const vsync::ScopeID& scope) {
  LinkLease lease{this, HoldBucketLink(node)};
  HeldLink& held = lease.held;
  if (held.link == nullptr) return ErrNodeUnreachable;
  vsync::BlobPeer* bucket =
      scope == cx_.ring->HomeScope() ? &held.link->Home() : held.link->Scope(scope);
  if (bucket == nullptr) {
    return base::Error::New(
        fmt::format("this device holds no key for scope {}, so it cannot read its bucket",
                    vsync::ShortHex(scope)));
  }
  if (!cx_.docs->assets().AssetManifestOf(ref).ok()) {
    const vsync::ChunkKey key = vsync::ManifestKeyOf(ref);
    TAVRY_ASSIGN_OR_RETURN(const vsync::ChunkBytes bytes, bucket->Get(key));
    TAVRY_RETURN_IF_ERROR(cx_.docs->ingest().Ingest(bytes, key));
  }
  TAVRY_ASSIGN_OR_RETURN(const std::vector<vsync::Hash32> missing,
                         cx_.docs->assets().MissingAssetPieces(ref));
  const vsync::NoteID id = vsync::AssetIDOf(ref);
  for (const vsync::Hash32& piece : missing) {
    if (cx_.Closing()) return ErrVaultClosing;
    const vsync::ChunkKey key{id, piece};
    TAVRY_ASSIGN_OR_RETURN(const vsync::ChunkBytes bytes, bucket->Get(key));
    TAVRY_RETURN_IF_ERROR(cx_.docs->ingest().Ingest(bytes, key));
  }
  return base::Ok();
}

void NodeBuckets::DropIdleLinks() {
  if (std::shared_ptr<BucketLinks> links = Links()) links->CloseIdle();
}

}  // namespace tavry::reconcile
