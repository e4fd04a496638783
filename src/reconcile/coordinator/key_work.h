// The key-generation work of an open vault that the key rotation code brings as a part: the
// tasks the settle starts (home bases at the current generation, forwards still owed to old
// buckets, a master rotation cut short), those a good sync round starts again, and the steps of
// a master rotation that ride on the home bucket leg. Without such a part each has nothing to do.
//
//   class HomeKeys final : public KeyWork { ... };   // attached by OpenOptions::attach
//   vault.ResumeOwedRotations();                     // runs the attached part's, if any
//
// Thread safety: each method may be called from any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_KEY_WORK_H_
#define TAVRY_RECONCILE_COORDINATOR_KEY_WORK_H_

#include <map>
#include <string>

#include "reconcile/coordinator/vault_part.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

class KeyWork : public VaultPart {
 public:
  // Bases the notes at the current home generation until that is done or the vault closes.
  virtual void ResumeHomeBases() = 0;
  // Queues a forward for every generation whose old bucket is still owed one.
  virtual void ResumeOwedRotations() = 0;
  // Finishes a master rotation that a stop cut short.
  virtual void FinishMasterRotation() = 0;
  // At the start of a home bucket leg, over the leg's bucket: what a master rotation still owes
  // the node's copy of the vault.
  virtual void BeforeBucketLeg(vsync::BlobPeer& home) = 0;
  // At the end of a home bucket leg that met the bucket: the chunks sealed again on arrival.
  virtual void AfterBucketLeg(vsync::BlobPeer& home) = 0;
  // The notes the last basing pass could not base at the home generation, with the reason.
  virtual std::map<vsync::NoteID, std::string> UnbasedNotes() const = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_KEY_WORK_H_
