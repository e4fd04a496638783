// The device's history policy for the vault and the thinning pass after a round with the home
// bucket.
#include <fmt/format.h>

#include "base/log.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

HistoryPolicy Coordinator::CurrentHistoryPolicy() const {
  std::lock_guard lock(history_mu_);
  return history_policy_;
}

// Zero days is accepted, a negative number is not. The policy is written to disk before it takes
// effect, so a failed write leaves the old one in force.
base::Result<void> Coordinator::SetHistoryPolicy(bool thin, int days) {
  if (days < 0) return ErrNegativeWindow;
  const HistoryPolicy policy{thin, days};
  TAVRY_RETURN_IF_ERROR(PersistHistoryPolicy(cx_->root, cx_->seal.get(), policy));
  HistoryPolicy before;
  {
    std::lock_guard lock(history_mu_);
    before = history_policy_;
    history_policy_ = policy;
  }
  cx_->docs->SetThinning(thin);
  // A pass starts when thinning is switched on or its window changes: from 30 to 7 days starts
  // one, setting 30 again does not. Switching it off fetches nothing back.
  if (thin && (!before.thin || before.days != days)) Background([this] { ThinNow(); });
  return base::Ok();
}

base::Result<std::unique_ptr<BucketLink>> Coordinator::DialHomeBucket() {
  const std::string node = cx_->cloud.CloudURL();
  if (node.empty()) return ErrNoCloudNode;
  std::shared_ptr<BucketDialer> dialer;
  {
    // The lock covers only copying the pointer. Dialing happens outside it, so a slow connection
    // does not block other users of the lock, and the copy keeps the dialer alive if it is
    // replaced meanwhile.
    std::lock_guard guard(link_mu_);
    dialer = bucket_dialer_;
  }
  if (dialer == nullptr) return ErrNodeUnreachable;
  return dialer->Dial(node);
}

void Coordinator::ThinNow() {
  if (!CurrentHistoryPolicy().thin) return;
  auto link = DialHomeBucket();
  if (!link.ok()) return;
  vsync::BlobPeer& home = (*link)->Home();
  // Starts as an error, so a home peer that offers neither kind of manifest ends the pass without
  // releasing anything.
  base::Result<vsync::BucketManifest> manifest = ErrNodeUnreachable;
  if (auto* headed = dynamic_cast<vsync::HeadedManifestPeer*>(&home)) {
    manifest = headed->ManifestHeaded();
  } else if (auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&home)) {
    manifest = bulk->Manifest();
  }
  if (manifest.ok()) ThinAfterRound(manifest->keys, std::chrono::system_clock::now());
}

// A note that is not thinned succeeds without dialing. Any failure to dial is reported as
// ErrHistoryAtNode.
base::Result<void> Coordinator::FetchHistory(const vsync::NoteID& note) {
  if (!cx_->docs->Thinned(note)) return base::Ok();
  auto link = DialHomeBucket();
  if (!link.ok()) return ErrHistoryAtNode;
  return cx_->docs->PullCovered((*link)->Home(), note);
}

base::Result<int> Coordinator::FetchHoles(const vsync::NoteID& note) {
  if (cx_->cloud.CloudURL().empty()) return ErrHistoryAtNode;
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<BucketLink> link, DialHomeBucket());
  auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&link->Home());
  if (bulk == nullptr) return ErrHistoryAtNode;
  base::Result<int> landed = cx_->docs->PullHoles(*bulk, note);
  // Success needs at least one landed piece. A pull that brings nothing counts as
  // ErrHistoryAtNode, so the caller can tell it from progress.
  if (landed.ok() && *landed > 0) return landed;
  if (!landed.ok()) return landed.error();
  return ErrHistoryAtNode;
}

bool Coordinator::HistoryIsElsewhere(const vsync::NoteID& note) { return cx_->docs->Thinned(note); }

ThinningPass Coordinator::ThinAfterRound(const BucketManifest& manifest,
                                         std::chrono::system_clock::time_point now) {
  ThinningPass pass;
  const HistoryPolicy policy = CurrentHistoryPolicy();
  if (!policy.thin) return pass;
  // Notes updated after this moment keep their history. With a 30-day window, a note changed 10
  // days ago is skipped and one changed 40 days ago goes on.
  const int64_t cutoff = std::chrono::duration_cast<std::chrono::milliseconds>(
                             now.time_since_epoch() - policy.Window())
                             .count();
  // Taken once before the loop, so a note opened during the pass is not in this set.
  const std::set<vsync::NoteID> open = cx_->engine->OpenNotes();
  for (const auto& [note, keys] : manifest) {
    if (vsync::IsReserved(note) || open.count(note)) continue;
    // A note without a record is not held back by the window.
    if (auto rec = cx_->states.Get(note); rec && rec->updated_at > cutoff) continue;
    // Once the old versions are gone here only the note's own record tells what they named.
    if (!cx_->docs->Thinned(note) && !cx_->docs->assets().AssetAt(note) &&
        releases_->StateOnce(note)) {
      releases_->StateAssetsWhole(note);
    }
    auto released = cx_->docs->ThinAgainst(keys, note);
    if (!released.ok()) {
      // ErrNotMine passes silently. Other errors are logged, and in both cases the pass goes on
      // with the next note.
      if (!base::Is(released.error(), vsync::ErrNotMine)) {
        base::Logf("[sync] thinning {}: {}", vsync::ShortHex(note), released.error().Text());
      }
      continue;
    }
    // Only notes that released something count: releases of 4, 0 and 2 chunks give 2 notes and 6
    // chunks.
    if (*released > 0) {
      ++pass.notes;
      pass.chunks += *released;
    }
  }
  if (pass.notes > 0) {
    base::Logf("[sync] {} note(s) now keep their history at the node; {} chunk(s) released here",
               pass.notes, pass.chunks);
  }
  return pass;
}

}  // namespace tavry::reconcile
