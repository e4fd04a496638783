#include "sharing/sharing_steps.h"

#include "sharing/note_unsharing.h"
#include "sharing/shared_scopes.h"

namespace tavry::sharing {

void SharingSteps::PublishDeviceBoxes() {
  Record("boxes");
  boxes_.Publish();
}

void SharingSteps::HandMissingNoteKeys() {
  Record("handover");
  // The first refresh runs while the vault attaches its parts, before the shared scopes are.
  if (SharedScopes::Of(vault_) != nullptr) NoteUnsharing(vault_).RetryHandovers();
}

}  // namespace tavry::sharing
