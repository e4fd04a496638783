// The device's history policy for the vault and the thinning pass after a round with the home
// bucket.
#include <fmt/format.h>

#include "base/log.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/sync/node_buckets.h"

namespace tavry::reconcile {

// The settings are read before `mu_` is taken, so the lock covers only the copy and never a disk
// read.
void NoteHistory::LoadPolicy() {
  const HistoryPolicy policy = LoadHistoryPolicy(cx_.root, cx_.seal.get());
  {
    base::MutexLock lock(mu_);
    policy_ = policy;
  }
  cx_.docs->thinning().SetThinning(policy.thin);
}

HistoryPolicy NoteHistory::CurrentHistoryPolicy() const {
  base::MutexLock lock(mu_);
  return policy_;
}

// The policy is persisted before memory and the store take it up, so a failed write leaves the old
// one in force everywhere. A window of 0 days is accepted; only negative values are refused.
base::Result<void> NoteHistory::SetHistoryPolicy(bool thin, int days) {
  if (days < 0) return ErrNegativeWindow;
  const HistoryPolicy policy{thin, days};
  TAVRY_RETURN_IF_ERROR(PersistHistoryPolicy(cx_.root, cx_.seal.get(), policy));
  HistoryPolicy before;
  {
    base::MutexLock lock(mu_);
    before = policy_;
    policy_ = policy;
  }
  cx_.docs->thinning().SetThinning(thin);
  // A pass is started only when it could find more to release: going from off to on, or from 7
  // days to 30, starts one, while setting {true, 7} twice does not. `before` was read under the
  // same lock that stored the new policy, so two callers cannot both compare against the same old
  // value.
  if (thin && (!before.thin || before.days != days)) cx_.handlers.Start([this] { ThinNow(); });
  return base::Ok();
}

// Looks at the policy again because it may have been turned off since the pass was started.
// Failures end the pass silently.
void NoteHistory::ThinNow() {
  if (!CurrentHistoryPolicy().thin) return;
  auto link = links_.DialHomeBucket();
  if (!link.ok()) return;
  vsync::BlobPeer& home = (*link)->Home();
  // Starts as an error, so a peer of neither type below leaves nothing to thin against.
  base::Result<vsync::BucketManifest> manifest = ErrNodeUnreachable;
  if (auto* headed = dynamic_cast<vsync::HeadedManifestPeer*>(&home)) {
    manifest = headed->ManifestHeaded();
  } else if (auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&home)) {
    manifest = bulk->Manifest();
  }
  if (manifest.ok()) ThinAfterRound(manifest->keys, std::chrono::system_clock::now());
}

// A note that still has its history here returns at once without dialling. A failed dial is
// reported as ErrHistoryAtNode, whatever its cause.
base::Result<void> NoteHistory::FetchHistory(const vsync::NoteID& note) {
  if (!cx_.docs->versions().Thinned(note)) return base::Ok();
  auto link = links_.DialHomeBucket();
  if (!link.ok()) return ErrHistoryAtNode;
  return cx_.docs->thinning().PullCovered((*link)->Home(), note);
}

// Success always carries a count above 0: a pull that lands nothing becomes ErrHistoryAtNode.
// Unlike in FetchHistory, the dial's own error is passed on.
base::Result<int> NoteHistory::FetchHoles(const vsync::NoteID& note) {
  if (cx_.cloud.CloudURL().empty()) return ErrHistoryAtNode;
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<BucketLink> link, links_.DialHomeBucket());
  auto* bulk = dynamic_cast<vsync::BulkBlobPeer*>(&link->Home());
  if (bulk == nullptr) return ErrHistoryAtNode;
  base::Result<int> landed = cx_.docs->thinning().PullHoles(*bulk, note);
  if (landed.ok() && *landed > 0) return landed;
  if (!landed.ok()) return landed.error();
  return ErrHistoryAtNode;
}

bool NoteHistory::HistoryIsElsewhere(const vsync::NoteID& note) {
  return cx_.docs->versions().Thinned(note);
}

ThinningPass NoteHistory::ThinAfterRound(const BucketManifest& manifest,
                                         std::chrono::system_clock::time_point now) {
  ThinningPass pass;
  const HistoryPolicy policy = CurrentHistoryPolicy();
  if (!policy.thin) return pass;
  // With a 30-day window and now at 1800000000000 ms, the cutoff is 1797408000000. A note updated
  // exactly then is thinned; one updated at 1797408000001 is kept whole.
  const int64_t cutoff = std::chrono::duration_cast<std::chrono::milliseconds>(
                             now.time_since_epoch() - policy.Window())
                             .count();
  const std::set<vsync::NoteID> open = cx_.engine->live().OpenNotes();
  for (const auto& [note, keys] : manifest) {
    if (vsync::IsReserved(note) || open.count(note)) continue;
    // A note without a record is not held back by its age and goes on to be thinned.
    if (auto rec = cx_.states.Get(note); rec && rec->updated_at > cutoff) continue;
    // Once the old versions are gone here only the note's own record tells what they named.
    if (!cx_.docs->versions().Thinned(note) && !cx_.docs->assets().AssetAt(note) &&
        releases_.StateOnce(note)) {
      releases_.StateAssetsWhole(note);
    }
    auto released = cx_.docs->thinning().ThinAgainst(keys, note);
    if (!released.ok()) {
      // ErrNotMine is passed over without a log line. No error stops the pass; the remaining notes
      // still get their turn.
      if (!base::Is(released.error(), vsync::ErrNotMine)) {
        base::Logf("[sync] thinning {}: {}", vsync::ShortHex(note), released.error().Text());
      }
      continue;
    }
    // Notes that released nothing are not counted, so a round with nothing to thin logs no
    // summary.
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
