// The Coordinator turns a vault folder into a running vault: Open takes the vault's lock, loads or
// mints its key files, brings the hidden directory's layout up to date, builds the document store
// over ".tavry/sync", seeds the index from the saved note records, and makes the Engine with its
// loop; Settle brings the records and index in line with the stored documents (loading only the
// notes whose stamps moved) and the files on disk; Close drains the engine, stops every task and
// writes what the next opening reads, releasing the lock last. Each stage of a close, and the
// writes of a settle and a checkpoint, are first written to ".tavry/state/close-progress", so
// the next opening can tell how far an interrupted one got.
//
//   auto vault = Coordinator::Open(root, {});     // ErrVaultBusy when another process has it
//   (*vault)->Settle();                           // inline; Open with background_settle starts it
//   (*vault)->OnFileChanged("Projects/Plan.md");  // the file watcher's entries
//   (*vault)->Close();
//
// Only the folder, the lock, the key files and the layout version can stop an opening; everything
// after the version check starts empty when it cannot be read, so a damaged vault still opens.
//
// Thread safety: OnFileChanged, OnFileRemoved, Checkpoint, the background handlers, the sync
// bookkeeping and the accessors may be called from any thread while the vault is open; Open,
// Settle and Close from one task, in that order. Locks (src/reconcile/README.md): `settled_mu_`
// guards the settle's outcome; the context's BackgroundHandlers admits handlers until the close
// begins; VaultTimers guards the flush timers' ids; SyncLock is read by sync rounds and pushes and
// written by key changes. Each is a leaf, none is held while a handler, timer callback or flush
// runs, and the node buckets' lock (sync/node_buckets.h) is taken last, under any facet's own.
#ifndef TAVRY_RECONCILE_COORDINATOR_COORDINATOR_H_
#define TAVRY_RECONCILE_COORDINATOR_COORDINATOR_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/result.h"
#include "frontmatter/block.h"
#include "frontmatter/value.h"
#include "reconcile/coordinator/asset_map.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/attachment_errors.h"
#include "reconcile/coordinator/attachment_state.h"
#include "reconcile/coordinator/change_signer.h"
#include "reconcile/coordinator/display_asset.h"
#include "reconcile/coordinator/doc_quotes.h"
#include "reconcile/coordinator/media_types.h"
#include "reconcile/coordinator/pdf_details.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "reconcile/coordinator/provenances.h"
#include "reconcile/coordinator/purge_authority.h"
#include "reconcile/coordinator/records/settings_doc.h"
#include "reconcile/coordinator/scope_carriage.h"
#include "reconcile/coordinator/stage_timer.h"
#include "reconcile/coordinator/sync_lock.h"
#include "reconcile/coordinator/vault_check.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/timers.h"
#include "reconcile/expected/expected.h"
#include "reconcile/folders/history.h"
#include "reconcile/folders/registry.h"
#include "reconcile/graphsnap/graph_snapshot.h"
#include "reconcile/graveyard/graveyard.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/propkeys/property_cache.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "trash/trash.h"
#include "vault/providers.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

class Coordinator;
struct VaultContext;
class EditorViewState;
class WatchList;
class VaultExport;
class SalvageBox;
class FolderTree;
class PlainFileMode;
class TrashBin;
class VaultRecords;
class TemplateRecords;
class ImportedDocs;
class AttachmentRules;
class AssetStore;
class AssetReleases;
class DeviceSpace;
class PictureWork;
class AssetFetcher;
class NoteReads;
class CommentThreads;
class SuggestedEdits;
class NoteHistory;
class OwedCuts;
class LiveDocs;
class NoteEdits;
class IncomingChanges;
class NodeBuckets;
class NodeSync;
class SyncClock;
class SyncRounds;

struct OpenOptions {
  // Called when a note's content changed; may be empty.
  std::function<void(const vsync::NoteID&, const std::string&)> on_change;
  // Called with a note and its path when its file was brought up to date from its document
  // without a local edit: a change from another device, or a note written here the first time.
  // Given at open, so that the settle's first writes reach it; may be empty.
  std::function<void(const vsync::NoteID&, const std::string&)> on_remote;
  // Run first by every store-state flush (the host saves its note-text cache); may be empty.
  std::function<void()> quiet_flush;
  // Called 150 ms after note paths moved (once for a burst); may be empty.
  std::function<void()> paths_changed;
  // Called once by Open after the store and the engine exist and before the settle starts, with
  // the seams' stand-ins in place: attaches the parts of later subsystems (Coordinator::Attach)
  // and fills the seams they serve. May be empty.
  std::function<void(Coordinator& vault, VaultSeams& seams)> attach;
  bool background_settle = false;  // settle on a task of its own instead of inline
  RealmSource* realms = nullptr;   // who claims a newly minted vault; null: none
  // The person the vault is opened for, handed to the parts through VaultSeams::person; null:
  // none, and no part that needs an identity finds one.
  std::shared_ptr<PersonContext> person;
  EngineDelays delays;
  // How long after a recorded own write the own-write record is written to disk, so that a crash
  // loses at most this much of it.
  std::chrono::milliseconds expected_flush{3000};
  // How long after a local commit the chunk graph and pack index are saved and the store marked
  // clean while the vault stays open, so that an opening after a crash has little to rebuild.
  std::chrono::milliseconds state_flush{20000};
  // How long after a note's record or path changed the note-state file is written again.
  std::chrono::milliseconds index_flush{10000};
  // Called after each stage written to the close-progress marker, with the stage, and with
  // "purge logged" once a purge is committed to the log before its notes go, and with "release
  // recorded" once a release is in the log before the owed releases are cleared. For tests that
  // stop the process there.
  std::function<void(std::string_view stage)> progress_for_testing;
  // How often picture texts are compared again at most; tests shrink it.
  std::chrono::milliseconds derived_scan_period_for_testing{10'000};
  // Scales a prefetch run's budget down, so that a test need not move half a gigabyte.
  std::optional<int64_t> prefetch_budget_for_testing;
  // How long after the last removal event the staged removals are committed.
  std::chrono::milliseconds removal_commit{600};
  // How long after the last directory event a burst of them is settled.
  std::chrono::milliseconds dir_quiet{600};
  // How long a heading edit is left alone before the links to the old heading follow it.
  std::chrono::milliseconds heading_quiet{1500};
  // At most one push of committed changes to the node starts per push delay, and the devices in
  // live sessions hear of pushed notes at most once per news delay.
  std::chrono::milliseconds push_delay{1000};
  std::chrono::milliseconds news_delay{150};
  // The sync loop's round cadence in ticks, with a window focused and without; applied only when
  // both are above 0 (the pacing's 10 and 10 otherwise). The vault host gives 1 and 10.
  int round_focused = 0;
  int round_idle = 0;
  // The time, delayed calls and ticker of the sync side; null: the real clock.
  std::shared_ptr<SyncClock> sync_clock;
  // The file system the store's chunks and documents are written through, outliving the vault;
  // null: the real disk. For tests that make a write fail or stop the process at one.
  vsync::Fs* store_fs_for_testing = nullptr;
};

// Logs what an unfinished close, settle or checkpoint left, from the close-progress marker in
// `hidden_dir`/state, and removes the marker; nothing when there is none or it reads "done".
void ReportLastClose(const std::string& hidden_dir);

inline const base::Error ErrEvictPlainFiles =
    base::Error::New("attachments are files in this vault's folder here and are never removed");

inline const base::Error ErrSealedHere =
    base::Error::New("reconcile: this note is sealed with a key this device does not hold");

// "<rel>: reconcile: no document for path", matching ErrNoDocument.
base::Error NoDocumentAt(const std::string& rel);

// The block's entries without its "id" entries, which the note's file carries by itself.
std::vector<frontmatter::Entry> WithoutID(const frontmatter::Block& block);

// The note's path as its record says: the recorded file name under its folder's current path; at
// the root when the folder is not known; "" without a recorded name.
std::string PathFromRecord(const FolderState& folders, const NoteRecord& rec);

class Coordinator {
 public:
  // Opens the vault folder `root`. Errors, with nothing of the vault read: the hidden directory
  // cannot be made; ErrVaultBusy or ErrVaultUnlockable; the key files' errors; the layout errors.
  static base::Result<std::unique_ptr<Coordinator>> Open(const std::string& root,
                                                         OpenOptions options);
  // Closes if Close was not called.
  ~Coordinator();
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  // Brings the index in line with the stored documents (each note at the path its document
  // records) and takes in the note files on disk: edits made while the vault was closed are
  // absorbed, new files become notes, and notes never written get their files. Returns the
  // errors of single files, one per line; none stops the others. It runs once per opening: a
  // call while the settle runs (the background one included) waits for it, a later call returns
  // at once, both with its errors.
  base::Result<void> Settle();
  // Whether the settle has ended; does not block.
  bool Settled() const;
  // Waits until the settle has ended or the vault began to close; whether it settled.
  bool WaitSettled();
  // Runs `fn` on a background handler once the vault has settled; never when it closes first.
  void WhenSettled(std::function<void()> fn);

  // The file watcher's entries.
  void OnFileChanged(const std::string& rel);
  void OnFileRemoved(const std::string& rel);

  // Takes in every deferred edit; the vault doctor, the trash and the front end call it before
  // they read files that must be current.
  void Checkpoint();

  // Drains the engine, stops its loop, the settle and every background handler, then writes the
  // deferred edits, the view state, the note records, the chunk graph, the pack index, the clean
  // mark and the own-write record, and releases the lock. Only the own-write record's error is
  // returned: the other writes are rebuilt by the next opening when they fail. A second call
  // does nothing.
  base::Result<void> Close();
  // Stops everything the same way but writes nothing of the vault's state, so the next opening
  // rebuilds; always succeeds. For a vault being taken off the device.
  void CloseDiscarding();

  // ---- Background handlers ----
  // Starts `fn` on a task of its own, counted so that close waits for it; nothing once the vault
  // began to close.
  void Background(std::function<void()> fn);
  // Runs `fn` here, counted the same way; false without running it once the vault began to close.
  bool BackgroundWait(const std::function<void()>& fn);

  // ---- The sync lock (sync_lock.h) ----
  // Shared by sync rounds and pushes to the node, exclusive to key changes, which run between
  // rounds, never during one; long walks under the shared side give way to a waiting change.
  SyncLock& sync_lock();

  // ---- Parts of later subsystems (vault_part.h) ----
  // Takes `part` on; only inside OpenOptions::attach (a base::Panic elsewhere).
  template <class P>
  P& Attach(std::unique_ptr<P> part) {
    P& attached = *part;
    AttachPart(std::move(part));
    return attached;
  }
  // The attached part of type P; null when none is.
  template <class P>
  P* Find() const {
    for (const std::unique_ptr<VaultPart>& part : parts_) {
      if (auto* found = dynamic_cast<P*>(part.get())) return found;
    }
    return nullptr;
  }

  // ---- Key generations: the attached KeyWork's (key_work.h), nothing without one ----
  void ResumeHomeBases();
  void ResumeOwedRotations();
  void FinishMasterRotation();

  // ---- Rights (the seams' answer) ----
  // Whether this person's role at the path lets them write ("reader", "commenter" and no role
  // do not).
  bool MayWriteFolder(std::string_view path) const;

  // ---- Facets: each concept's door, built by Open lowest first (README.md) ----
  // Titles, tasks, properties, the note list and graph, ids, links and what a note says now.
  NoteReads& notes() { return *notes_; }
  // Folds, carets, scroll positions and board views of this device.
  EditorViewState& view_state() { return *view_state_; }
  // The notes and folders the person chose to hear about.
  WatchList& watches() { return *watches_; }
  // The vault copied into a ZIP archive.
  VaultExport& exporter() { return *exporter_; }
  // Notes and files set aside before they leave, and the last share time.
  SalvageBox& salvage() { return *salvage_; }
  // The folder registry, the folder pass and the placement audit.
  FolderTree& folders() { return *folders_; }
  // Whether every live note is kept as a file in the vault folder, and the switch.
  PlainFileMode& plain_files() { return *plain_files_; }
  // Trashed notes and files, purges, and the note files missing at once.
  TrashBin& trash() { return *trash_; }
  // The vault-wide settings, saved views, protection policy and the vault's name.
  VaultRecords& records() { return *records_; }
  // The templates folder, the default templates and each folder's templates.
  TemplateRecords& templates() { return *templates_; }
  // Document whiteboards, embedded PDFs and the titles of scanned documents.
  ImportedDocs& documents() { return *documents_; }
  // The attachment policy, the metered flag, power and the use bookkeeping of this device.
  AttachmentRules& attachment_policy() { return *attachment_policy_; }
  // Attachments imported, opened, fetched and carried into shared scopes.
  AssetStore& assets() { return *assets_; }
  // Comment threads of open notes, their replies, reactions and anchors.
  CommentThreads& comments() { return *comments_; }
  // Suggested edits kept as threads of a note's document: proposals, decisions and drafts.
  SuggestedEdits& suggestions() { return *suggestions_; }
  // A note's versions, the history kept at the node, the history policy and thinning.
  NoteHistory& history() { return *history_; }
  // History cuts owed until every device sharing the note has caught up, and their agreement.
  OwedCuts& owed_cuts() { return *owed_cuts_; }
  // The documents open in the editors here, their pushes and the caret reported to the sessions.
  LiveDocs& live() { return *live_; }
  // The writes of single notes: bodies, properties, tasks, links, creation, moves, take-backs.
  NoteEdits& edits() { return *edits_; }
  // The asset ledger and the releases of what only purged notes named.
  AssetReleases& releases() { return *releases_; }
  // Attachments let go from this device's disk, and the marks that keep them here.
  DeviceSpace& space() { return *space_; }
  // Thumbnails and recognised text of the pictures notes embed, shared through derived documents.
  PictureWork& pictures() { return *pictures_; }
  // Attachments fetched from the node: on opening, on request and ahead of use.
  AssetFetcher& fetching() { return *fetching_; }
  // Changes from other devices placed, the settings and folders they touch followed.
  IncomingChanges& incoming() { return *incoming_; }
  // The rounds and pushes with the node, the node settings and the attachment tick.
  NodeSync& sync() { return *sync_; }

  // ---- Identity ----
  const std::string& Root() const;
  vsync::DeviceID DeviceId() const;
  vsync::VaultID VaultId() const;
  // Whether this device holds the vault's admin key.
  bool HoldsAdminKey() const;
  // Whether this vault's keys were minted by this opening.
  bool Founded() const { return founded_; }
  // The stages of the opening with their milliseconds, as logged.
  const std::string& OpenStages() const { return stages_; }

 private:
  friend class SalvageBox;  // TODO(split): the settle's RefreshedRecords and SeedTasks
  // TODO(split): the settle's RefreshedRecords, RepathNote and FreePathFor, and ArmRemovals.
  friend class FolderTree;
  friend class TrashBin;  // TODO(split): TouchIndex, until the flushes leave the core
  // TODO(split): OfferReservedSnapshots, until the settle leaves the core.
  friend class IncomingChanges;
  friend class VaultInside;  // the tests' view of the context (inside_test_util.h)
  // TODO(split): TouchStoreState and StoreWritten, until the flushes leave the core.
  friend class SyncRounds;
  friend class SemanticIndex;  // TODO(split): RefreshStates, until the records' refresh leaves
  friend class ScopeStore;     // the sharing code's reach into the store (scope_store.h)
  friend class CheckDoor;      // the in-app doctor's reach (check_door.h)
  friend class RingDoor;       // the key rotation code's reach into the keys (ring_door.h)
  Coordinator();
  // The stages of Open after the vault's lock and keys, in their order.
  void MakeSigner();
  void OpenStore(vsync::Fs& fs);
  // The note records of the last run into the note states and the index; the notes they
  // placed when the own-write record was lost.
  absl::flat_hash_set<vsync::NoteID> SeedRecords();
  void MakeEngine(const OpenOptions& options, absl::flat_hash_set<vsync::NoteID> placed_before);
  void TakeOptions(OpenOptions& options);
  void WireEngine();
  void MakeFacets(const OpenOptions& options);
  // The seams' stand-ins, then OpenOptions::attach.
  void AttachParts(OpenOptions& options);
  void AttachPart(std::unique_ptr<VaultPart> part);
  // The rebuild's claims (path to the notes placed there, in id order) for the duplicate pass.
  using Claims = absl::flat_hash_map<std::string, std::vector<vsync::NoteID>>;
  // Fills the records, the index and the graveyard from the stored documents, reusing every
  // record whose store stamp still matches, so that an unchanged note costs no document load.
  base::Result<Claims> RebuildFromDocuments();
  // The records of every stored note, each reused or derived again (`loads` counts the documents
  // loaded); a note whose document cannot be opened keeps its present record.
  // `unloadable`, when given, gets the notes whose document could not be opened.
  base::Result<RecordMap> RefreshedRecords(int* loads,
                                           std::vector<vsync::NoteID>* unloadable = nullptr);
  std::vector<std::string> ResolveDuplicatePaths(const Claims& claims);
  base::Result<void> TrashDuplicate(const vsync::NoteID& note);
  // What named a trashed identical copy by its id (the pinned notes) names the note it was a
  // copy of from now on.
  void FollowCopies(const std::vector<std::pair<vsync::NoteID, vsync::NoteID>>& copies);
  base::Result<void> RepathNote(const std::string& rel, const vsync::NoteID& note);
  std::string FreePathFor(const std::string& rel) const;
  base::Result<void> WriteOutAhead();
  void OfferReservedSnapshots();
  // A reserved document (not a person document or an envelope) is queued for a snapshot, which
  // the engine writes once enough of its history is uncovered; other notes are left alone.
  void OfferReservedSnapshot(const vsync::NoteID& note);
  void SettleSteps(StageTimer& timer);
  // The note paths index.json last saved; nothing when it cannot be read.
  std::optional<absl::flat_hash_map<vsync::NoteID, std::string>> LoadIndexSnapshot();
  // Every placed note's links from its record into the link graph, so that backlinks are known
  // without loading a document.
  void SeedLinks(const RecordMap& records);
  // The engine projected the note: its record, stamped when it is of the stored heads, joins the
  // note states.
  void NoteProjected(NoteRecord rec, const vsync::NoteID& note);
  // Every record's tasks into the task index.
  void SeedTasks(const RecordMap& records);

  // flushes.cpp
  // Derives again every record whose store stamp no longer matches, and the task index.
  void RefreshStates();
  // Refreshes the records and writes the note-state file.
  base::Result<void> PersistIndex();
  base::Result<void> PersistExpected();
  void TouchExpected();
  void TouchIndex();
  void TouchStoreState();
  void PathsMoved();
  void ExpectedFlushNow();
  void IndexFlushNow();
  void StateFlushNow();
  void PathsFlushNow();
  // Runs the quiet-flush hook and saves the vector cache, then the chunk graph and pack index,
  // and marks the store clean, unless nothing was written since the last such mark. Whether the
  // store is clean as of the write mark it read.
  bool FlushStoreState();
  // Marks the store clean when nothing was written since `mark`, the graph and pack index having
  // been saved after it; whether it was.
  bool MarkStoreClean(int64_t mark);
  // Everything stored is on disk: the store-state flush saved the chunk graph and pack index and
  // marked the store clean, with nothing written since.
  bool StoreWritten() const;
  void ArmRemovals();
  void CommitRemovalsNow();
  void ScheduleHeadingRenames();
  void FollowHeadingRenames();

  // close.cpp
  void CloseProgress(std::string_view stage);
  void StopTasks();
  // In the reverse order of their attaching.
  void DeleteParts();
  base::Result<void> CloseVault(bool discard);

  // First, so that they go last: every facet and part holds on to them.
  std::unique_ptr<VaultContext> cx_;
  std::unique_ptr<NodeBuckets> links_;
  std::unique_ptr<NoteReads> notes_;
  std::unique_ptr<EditorViewState> view_state_;
  std::unique_ptr<WatchList> watches_;
  std::unique_ptr<VaultExport> exporter_;
  std::unique_ptr<SalvageBox> salvage_;
  std::unique_ptr<FolderTree> folders_;
  std::unique_ptr<PlainFileMode> plain_files_;
  std::unique_ptr<TrashBin> trash_;
  std::unique_ptr<VaultRecords> records_;
  std::unique_ptr<TemplateRecords> templates_;
  std::unique_ptr<ImportedDocs> documents_;
  std::unique_ptr<AttachmentRules> attachment_policy_;
  std::unique_ptr<AssetStore> assets_;
  std::unique_ptr<CommentThreads> comments_;
  std::unique_ptr<SuggestedEdits> suggestions_;
  std::unique_ptr<NoteHistory> history_;
  std::unique_ptr<OwedCuts> owed_cuts_;
  std::unique_ptr<LiveDocs> live_;
  std::unique_ptr<NoteEdits> edits_;
  std::unique_ptr<AssetReleases> releases_;
  std::unique_ptr<PictureWork> pictures_;
  std::unique_ptr<AssetFetcher> fetching_;
  std::unique_ptr<DeviceSpace> space_;
  std::unique_ptr<IncomingChanges> incoming_;
  std::unique_ptr<NodeSync> sync_;
  VaultLockPtr lock_;
  bool founded_ = false;
  std::string stages_;
  std::vector<std::unique_ptr<VaultPart>> parts_;  // in attach order; fixed once open
  bool attaching_ = false;                         // inside OpenOptions::attach

  std::once_flag settle_once_;
  mutable base::Mutex settled_mu_;
  base::CondVar settled_cv_;
  bool settled_ ABSL_GUARDED_BY(settled_mu_) = false;
  base::Result<void> settle_problems_;  // written once, inside settle_once_

  std::chrono::milliseconds expected_flush_{3000}, index_flush_{10000}, state_flush_{20000};
  // Timer ids, 0 while not armed; guarded by the timers' lock (VaultTimers).
  uint64_t expect_timer_ = 0, index_timer_ = 0, state_timer_ = 0, paths_timer_ = 0;
  // The host's hooks, from OpenOptions; may be empty.
  std::function<void()> paths_hook_, quiet_flush_;
  std::function<void(const vsync::NoteID&, const std::string&)> on_remote_;
  // The store's write mark plus one at the last clean mark made while open; 0 before any.
  std::atomic<int64_t> store_flushed_at_{0};

  std::chrono::milliseconds removal_commit_{600};
  std::chrono::milliseconds heading_quiet_{1500};
  uint64_t removal_timer_ = 0;  // guarded by the timers' lock
  uint64_t heading_timer_ = 0;  // guarded by the timers' lock
  std::jthread loop_;
  std::jthread settle_;
  std::atomic<bool> closed_{false};

  AtomicHook<void(int64_t, int64_t, const std::string&, const vsync::NoteID&)> presence_;

  // A local commit of the note or a reserved document: a reserved document is offered for a
  // snapshot, the store-state flush is armed and sync() sets the push, the carry, the poke and
  // the news going.
  void NotifyLocalCommit(const vsync::NoteID& note);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_COORDINATOR_H_
