/*
 * Reaches through the coordinator's private members for a check and keeps no state of its own.
 */
#include "reconcile/coordinator/check_door.h"

#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

vsync::FSBlobStore& CheckDoor::Blobs(Coordinator& vault) { return *vault.cx_->blobs; }
vsync::DocStore& CheckDoor::Docs(Coordinator& vault) { return *vault.cx_->docs; }
// Key changes replace the ring whole, so this is the ring in effect at the call.
vsync::Keyring& CheckDoor::Ring(Coordinator& vault) { return *vault.cx_->ring; }
NodeBuckets& CheckDoor::Links(Coordinator& vault) { return *vault.links_; }
std::string CheckDoor::CloudDial(Coordinator& vault) { return vault.cx_->cloud.CloudDial(); }
std::stop_token CheckDoor::Closing(Coordinator& vault) { return vault.cx_->handlers.Token(); }

std::optional<NoteRecord> CheckDoor::RecordOf(Coordinator& vault, const vsync::NoteID& note) {
  return vault.cx_->states.Get(note);
}

void CheckDoor::RefreshStates(Coordinator& vault) { vault.RefreshStates(); }
bool CheckDoor::FlushStoreStateAfterCheck(Coordinator& vault) {
  // Clearing the last flush's mark first keeps FlushStoreState from taking the state on disk as
  // still clean.
  vault.store_flushed_at_ = 0;
  return vault.FlushStoreState();
}

}  // namespace tavry::reconcile
