// The sync bookkeeping of an open vault (the sync lock, the whole-round marks, the last round, the
// notes whose bodies changed), the key-generation tasks the settle starts, and the note vectors.
#include <chrono>

#include "base/clock.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/salvage.h"

namespace tavry::reconcile {

SyncLock::Shared Coordinator::RoundLock() { return cx_->sync_lock.Share(); }

SyncLock::Exclusive Coordinator::KeyChangeLock() { return cx_->sync_lock.Exclude(); }

void Coordinator::BeginWholeRound() { cx_->whole_round = true; }

void Coordinator::EndWholeRound() {
  cx_->whole_round = false;
  folders().SettleFolderPaths();
}

bool Coordinator::WholeRoundRunning() const { return cx_->whole_round; }

void Coordinator::RecordRound(int notes, const base::Result<void>& result) {
  RoundStat stat;
  stat.at = base::NowUnixMillis();
  stat.notes = notes;
  if (!result.ok()) {
    stat.failed = true;
    stat.detail = result.error().Text();
  }
  if (!stat.failed) salvage_->NoteShared(stat.at);
  base::MutexLock guard(mu_);
  last_round_ = std::move(stat);
}

RoundStat Coordinator::LastRound() const {
  base::MutexLock guard(mu_);
  return last_round_;
}

std::vector<std::string> Coordinator::ChangedBodies() {
  std::set<vsync::NoteID> taken;
  {
    base::MutexLock guard(mu_);
    taken.swap(dirty_bodies_);
  }
  std::vector<std::string> paths;
  for (const vsync::NoteID& note : taken) {
    if (vsync::IsReserved(note)) continue;
    if (auto rel = cx_->index.PathForID(note)) paths.push_back(*std::move(rel));
  }
  return paths;
}

// This build keeps one home key generation and rotates no keys, so no home base, owed rotation
// or half-done master rotation can be waiting: each task has nothing to resume and ends at once.
void Coordinator::ResumeHomeBases() {}
void Coordinator::ResumeOwedRotations() {}
void Coordinator::FinishMasterRotation() {}

void Coordinator::SetNoteVectors(const vsync::NoteID& note, std::vector<uint8_t> vectors) {
  base::MutexLock guard(vectors_mu_);
  vectors_[note] = std::move(vectors);
  vectors_changed_ = true;
}

void Coordinator::SaveVectorCache() {
  base::MutexLock guard(vectors_mu_);
  const auto now = std::chrono::steady_clock::now();
  if (!vectors_changed_ || now - vectors_saved_ < std::chrono::minutes(1)) return;
  if (cx_->blobs->SaveVectorCache(vectors_).ok()) {
    vectors_changed_ = false;
    vectors_saved_ = now;
  }
}

void Coordinator::AttachmentTick() {
  assets_->AdoptDirtyAssets();
  attachment_policy_->PersistAssetUse();
  if (cx_->cloud.Paused()) return;
  const int64_t now = attachment_policy_->UseNow();
  if (fetching_->PrefetchDue(now) && fetching_->PrefetchAllowed())
    Background([this] { fetching_->Prefetch(); });
  if (space_->EvictDue(now)) Background([this] { space_->EvictUnused(); });
  if (pictures_->ThumbsDue(base::NowUnixMillis()))
    Background([this] { pictures_->MakeThumbsInBackground(); });
}

}  // namespace tavry::reconcile
