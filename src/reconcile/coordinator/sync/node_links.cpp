/*
 * Lends out connections to the vault's node, keeping at most one idle bucket link and one idle
 * node connection between uses. Taking an idle one moves it out of its slot, so a single holder
 * owns it until it is given back; an overlapping caller finds the slot empty and dials its own or
 * goes without. The mutex guards both slots and both dialers but is released before any dial, so a
 * slow node does not block the other callers. Asset pulls borrow a bucket link in the same way.
 */
#include "reconcile/coordinator/sync/node_links.h"

#include <fmt/format.h>

#include <vector>

#include "base/log.h"
#include "reconcile/coordinator/attachment_errors.h"
#include "reconcile/coordinator/context.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

bool NodeLinks::SyncWanted() const { return cx_.cloud.RoundAsked() || cx_.whole_round; }

void NodeLinks::SetBucketDialer(std::shared_ptr<BucketDialer> dialer) {
  base::MutexLock guard(mu_);
  bucket_dialer_ = std::move(dialer);
}

void NodeLinks::SetNodeDialer(std::shared_ptr<NodeDialer> dialer) {
  base::MutexLock guard(mu_);
  node_dialer_ = std::move(dialer);
}

// Bypasses the idle slot: the caller owns a fresh link, and a dial error reaches it unlogged.
base::Result<std::unique_ptr<BucketLink>> NodeLinks::DialHomeBucket() {
  const std::string node = cx_.cloud.CloudURL();
  if (node.empty()) return ErrNoCloudNode;
  std::shared_ptr<BucketDialer> dialer;
  {
    base::MutexLock guard(mu_);
    // The copied pointer keeps this dialer alive through the dial even if SetBucketDialer replaces
    // it meanwhile.
    dialer = bucket_dialer_;
  }
  if (dialer == nullptr) return ErrNodeUnreachable;
  return dialer->Dial(node);
}

HeldLink NodeLinks::HoldBucketLink(const std::string& node) {
  std::shared_ptr<BucketDialer> dialer;
  {
    base::MutexLock guard(mu_);
    if (idle_bucket_ != nullptr && idle_bucket_->Address() == node) {
      // The flag marks a link that sat idle, which the node may have closed since;
      // NodeSync::RedialStale dials again only for such a link.
      return {std::move(idle_bucket_), true};
    }
    idle_bucket_ = nullptr;  // a link to another node: closed
    dialer = bucket_dialer_;
  }
  if (dialer == nullptr) return {};
  auto dialled = dialer->Dial(node);
  if (!dialled.ok()) {
    base::Logf("[sync] could not reach the node {}: {}", node, dialled.error().Text());
    return {};
  }
  return {*std::move(dialled), false};
}

void NodeLinks::ReleaseBucketLink(HeldLink held) {
  // A link refused here is closed when `held` goes out of scope.
  if (held.link == nullptr || held.link->Dead() || cx_.Closing()) return;
  base::MutexLock guard(mu_);
  idle_bucket_ = std::move(held.link);
}

// The manifest first, then each missing piece: a fetch cut off anywhere leaves a manifest the
// next fetch completes, never a piece without its manifest.
base::Result<void> NodeLinks::PullAssetChunks(const std::string& node, const vsync::AssetRef& ref,
                                              const vsync::ScopeID& scope) {
  LinkLease lease{this, HoldBucketLink(node)};
  HeldLink& held = lease.held;
  if (held.link == nullptr) return ErrNodeUnreachable;
  // A null bucket is possible only for a scope other than home.
  vsync::BlobPeer* bucket =
      scope == cx_.ring->HomeScope() ? &held.link->Home() : held.link->Scope(scope);
  if (bucket == nullptr) {
    return base::Error::New(
        fmt::format("this device holds no key for scope {}, so it cannot read its bucket",
                    vsync::ShortHex(scope)));
  }
  // Skipped when an earlier, interrupted fetch already stored the manifest.
  if (!cx_.docs->assets().AssetManifestOf(ref).ok()) {
    const vsync::ChunkKey key = vsync::ManifestKeyOf(ref);
    TAVRY_ASSIGN_OR_RETURN(const vsync::ChunkBytes bytes, bucket->Get(key));
    TAVRY_RETURN_IF_ERROR(cx_.docs->ingest().Ingest(bytes, key));
  }
  TAVRY_ASSIGN_OR_RETURN(const std::vector<vsync::Hash32> missing,
                         cx_.docs->assets().MissingAssetPieces(ref));
  const vsync::NoteID id = vsync::AssetIDOf(ref);
  for (const vsync::Hash32& piece : missing) {
    // Checked before each piece, so closing waits for one piece at most; those already ingested
    // stay, and a later pull asks only for the rest.
    if (cx_.Closing()) return ErrVaultClosing;
    const vsync::ChunkKey key{id, piece};
    TAVRY_ASSIGN_OR_RETURN(const vsync::ChunkBytes bytes, bucket->Get(key));
    TAVRY_RETURN_IF_ERROR(cx_.docs->ingest().Ingest(bytes, key));
  }
  return base::Ok();
}

std::unique_ptr<NodeConnection> NodeLinks::TakeNodeLink(const std::string& node, bool hold) {
  std::shared_ptr<NodeDialer> dialer;
  {
    base::MutexLock guard(mu_);
    if (idle_link_ != nullptr && idle_link_->Address() == node) return std::move(idle_link_);
    // Without `hold` the caller takes only what is idle; returning before the slot is cleared
    // leaves another node's link in place.
    if (!hold) return nullptr;
    idle_link_ = nullptr;  // for another node: closed
    dialer = node_dialer_;
  }
  if (dialer == nullptr) return nullptr;
  auto dialled = dialer->Dial(node);
  if (!dialled.ok()) {
    base::Logf("[sync] could not reach the node {}: {}", node, dialled.error().Text());
    return nullptr;
  }
  return *std::move(dialled);
}

void NodeLinks::GiveBackNodeLink(std::unique_ptr<NodeConnection> link) {
  if (link == nullptr || link->Dead()) return;
  base::MutexLock guard(mu_);
  idle_link_ = std::move(link);  // an overlapping push's connection, if any, is closed
}

// Reaches only links at rest: one lent out at this moment is in neither slot and stays with its
// holder.
void NodeLinks::DropIdleLinks() {
  base::MutexLock guard(mu_);
  idle_link_ = nullptr;
  idle_bucket_ = nullptr;
}

}  // namespace tavry::reconcile
