// The sync lock's guards and the key-generation tasks the settle starts.
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/key_work.h"

namespace tavry::reconcile {

SyncLock& Coordinator::sync_lock() { return cx_->sync_lock; }

// Without a key part no key is rotated here, so nothing can be waiting to resume.
void Coordinator::ResumeHomeBases() {
  if (auto* keys = Find<KeyWork>()) keys->ResumeHomeBases();
}
void Coordinator::ResumeOwedRotations() {
  if (auto* keys = Find<KeyWork>()) keys->ResumeOwedRotations();
}
void Coordinator::FinishMasterRotation() {
  if (auto* keys = Find<KeyWork>()) keys->FinishMasterRotation();
}

}  // namespace tavry::reconcile
