// The key-generation work of an open vault that the key rotation code brings as a part: the
// tasks the settle starts (home bases at the current generation, forwards still owed to old
// buckets, a master rotation cut short), those a good sync round starts again, the steps of a
// master rotation that ride on the home bucket leg, and taking up the keyring another device of
// the vault offers in a keyring recovery. Without such a part each has nothing to do (and no
// offered keyring is taken up).
//
//   class HomeKeys final : public KeyWork { ... };   // attached by OpenOptions::attach
//   vault.ResumeOwedRotations();                     // runs the attached part's, if any
//
// Thread safety: each method may be called from any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_KEY_WORK_H_
#define TAVRY_RECONCILE_COORDINATOR_KEY_WORK_H_

#include <map>
#include <string>
#include <utility>

#include "reconcile/coordinator/vault_part.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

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
  // Takes up the keyring file that `by` (the device the fetch authenticated) offered when it is
  // ahead of this device's and the vault's membership stands behind it; else false with the
  // reason. `in_round`: the caller holds the sync lock's shared side (a round); otherwise the
  // key lock is taken for the judgement and the adoption.
  virtual std::pair<bool, std::string> TakeOfferedKeyring(const vsync::KeyringFile& offered,
                                                          const vsync::DeviceID& by,
                                                          bool in_round) = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_KEY_WORK_H_
