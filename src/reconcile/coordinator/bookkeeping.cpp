// The sync lock's guards and the key-generation tasks the settle starts.
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

SyncLock::Shared Coordinator::RoundLock() { return cx_->sync_lock.Share(); }

SyncLock::Exclusive Coordinator::KeyChangeLock() { return cx_->sync_lock.Exclude(); }

// This build keeps one home key generation and rotates no keys, so no home base, owed rotation
// or half-done master rotation can be waiting: each task has nothing to resume and ends at once.
void Coordinator::ResumeHomeBases() {}
void Coordinator::ResumeOwedRotations() {}
void Coordinator::FinishMasterRotation() {}

}  // namespace tavry::reconcile
