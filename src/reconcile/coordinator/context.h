// What the parts of one open vault share: its folder, keys and signer, the document store, the
// note records and indexes, the engine, the counted background handlers and timers, the sync
// lock, the seams to later subsystems and the announcement of local commits. The Coordinator
// makes it in Open and hands it to each facet it builds; nothing outside src/reconcile includes
// this header, so the vault's insides stay behind the Coordinator's facets.
//
//   class WatchList {
//    public:
//     explicit WatchList(VaultContext& cx) : cx_(cx) {}
//     ...cx_.states.Get(note)... cx_.Announce(note)...
//    private:
//     VaultContext& cx_;
//   };
//
// Lifetime: Open fills the fields in their order; Close stops the handlers and timers, then the
// context is destroyed last, after every facet and part, in the reverse order of its fields.
//
// Thread safety: the fields are set in Open before any task of the vault runs and are not
// replaced while it is open; each object says how it may be shared.
#ifndef TAVRY_RECONCILE_COORDINATOR_CONTEXT_H_
#define TAVRY_RECONCILE_COORDINATOR_CONTEXT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "reconcile/coordinator/asset_map.h"
#include "reconcile/coordinator/attachment_state.h"
#include "reconcile/coordinator/background_handlers.h"
#include "reconcile/coordinator/change_signer.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/live_ring.h"
#include "reconcile/coordinator/note_copies.h"
#include "reconcile/coordinator/provenances.h"
#include "reconcile/coordinator/purge_authority.h"
#include "reconcile/coordinator/purged_notes.h"
#include "reconcile/coordinator/seam_verifier.h"
#include "reconcile/coordinator/sync_lock.h"
#include "reconcile/coordinator/vault_seams.h"
#include "reconcile/coordinator/vault_timers.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/task_index.h"
#include "reconcile/expected/expected.h"
#include "reconcile/folders/folder_state.h"
#include "reconcile/folders/history.h"
#include "reconcile/folders/registry.h"
#include "reconcile/graveyard/graveyard.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

struct VaultContext {
  VaultContext() = default;
  VaultContext(const VaultContext&) = delete;
  VaultContext& operator=(const VaultContext&) = delete;

  // The hidden directory's "state" folder.
  std::string StateDir() const { return cfg_dir + "/state"; }
  // A copy of the vault this device cannot sign for: it writes nothing of its own.
  bool ReadOnlyCopy() const { return signer == nullptr; }
  // Whether `user` is this person as the vault's changes name them: the user this device signs
  // as, or the device's id it signed as before an identity did.
  bool OwnUser(const vsync::UserID16& user) const;
  bool Closing() const { return handlers.Closing(); }
  // A local commit of the note: the flushes, the node and the live sessions hear of it.
  void Announce(const vsync::NoteID& note) const { announce(note); }
  // Marks a stage for a test that stops the process there; nothing outside tests.
  void Progress(std::string_view stage) const {
    if (progress_for_testing) progress_for_testing(stage);
  }

  std::string root;       // the vault folder
  std::string cfg_dir;    // its hidden directory, root + "/.tavry"
  std::string real_root;  // the vault folder with links resolved
  std::shared_ptr<StateSeal> seal;
  LiveRing ring;  // replaced whole by key changes
  // The signing keys arrivals are checked against where the seams' verifier names none: the
  // vault's own device, and the devices the identity code publishes.
  vsync::DeviceKeys device_keys;
  SeamVerifier verifier{&device_keys};              // the store's, before docs
  Provenances provs;                                // before signer, docs and engine, which ask it
  std::unique_ptr<ChangeSigner> signer;             // null on a read-only copy
  std::unique_ptr<HomeOnly> purge_members;          // before docs, which asks the authority
  std::unique_ptr<PurgeAuthority> purge_authority;  // of purge logs
  std::unique_ptr<vsync::FSBlobStore> blobs;
  std::unique_ptr<vsync::DocStore> docs;
  NoteStates states;  // before index: the lock order is states before index
  TaskIndex tasks;    // before engine, which keeps it current
  Index index;
  Graveyard graveyard;
  Expected expect;  // the own-write record
  FolderState folders;
  std::unique_ptr<FolderHistory> folder_history;  // made at open, after the store
  std::unique_ptr<FolderRegistry> registry;       // made at open, after the store
  std::unique_ptr<AssetMap> assets;               // the asset path table, made at open
  AttachmentState attach;  // the policy, use record and hooks the attachment facets share
  CloudSync cloud;
  std::unique_ptr<Engine> engine;
  BackgroundHandlers handlers;
  VaultTimers timers{handlers};
  SyncLock sync_lock;
  PurgedNotes purged;
  std::atomic<uint64_t> paths_gen{0};  // raised whenever a note's path changes in the index
  NoteCopies copies;
  // Raised once for each batch of notes placed, and when picture texts changed.
  std::atomic<uint64_t> change_gen{0};
  // A whole-vault sync round is running: the flushes step aside meanwhile.
  std::atomic<bool> whole_round{false};
  // Inside the templates folder as last read or written; never null once open.
  std::atomic<std::shared_ptr<const std::string>> templates_folder;
  VaultSeams seams;
  std::function<void(const vsync::NoteID&)> announce;                // set by Open
  std::function<void(std::string_view stage)> progress_for_testing;  // may be empty
};

inline bool VaultContext::OwnUser(const vsync::UserID16& user) const {
  if (user == ring->device_id()) return true;
  if (signer == nullptr) return false;
  // Every note of the home scope is signed as the same user; the zero id is one of them.
  std::optional<vsync::UserID16> signs = signer->UserFor(vsync::NoteID{});
  return signs && *signs == user;
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CONTEXT_H_
