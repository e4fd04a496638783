// The Engine keeps one open vault's note files and the note documents of its store in step. A
// file that changes on disk is taken into its document; a document that changes is written out
// to its file; a new file becomes a new note. Work from the file watcher, timers and editors goes
// through one bounded job queue that a single loop (Run) works off one job at a time; snapshot
// requests travel beside it through a one-slot kick.
//
//   Engine engine(deps);                       // the coordinator owns what deps point to
//   std::jthread loop([&](std::stop_token s) { engine.Run(s); });
//   engine.Notify("Projects/Plan.md", false);  // a watcher event: absorbed, deferred when known
//   engine.Drain();                            // at close, before the loop is stopped
//
// The engine is the door to its parts, each reached from it (`engine.live().OpenDoc(rel)`) and
// sharing its EngineState: links(), moves(), removals(), incoming(), attachments(), edits(),
// absorbing() (files taken into documents), writing() (documents written out to files) and
// live() (the notes open in editors).
//
// Own writes: every note file the engine writes is recorded in Expected before the file is
// swapped in and again with its real modification time after, so the event the write causes is
// never absorbed back. The swap hands back the file it replaced: when another program saved an
// edit after the engine last looked, that edit is absorbed and the merged text written, so no
// edit is lost to the race. Files that are not a note's text (not UTF-8, NUL bytes, too large)
// are quarantined with their reason: never absorbed, never overwritten.
//
// Thread safety: one task runs Run; producers (watcher, timers, editors) call Notify and the other
// public methods from any thread. The engine lock (`mu` of engine_state.h) guards the disk-side
// state and is held for the whole absorb of one path, a checkpoint and a write of a note's file;
// methods whose names end in Locked require it held (clang checks this as kEngineLock), and the
// absorbs, writes and checkpoints that are not Locked take it themselves. The files of a link
// rewrite over many notes are the exception: their documents change under `mu`, but the files are
// written after, in parallel and outside it, each path in flight until then; every read or write of
// a path in flight under `mu` waits for it, with `mu` let go meanwhile. `snap_mu_`, the state's
// `quar_mu`, `cut_mu` and `flight_mu` and the queue's lock are leaves: taken under `mu`, never the
// other way. Lock order: the engine lock before Expected's, the index's and the store's own locks.
#ifndef TAVRY_RECONCILE_ENGINE_ENGINE_H_
#define TAVRY_RECONCILE_ENGINE_ENGINE_H_

#include <absl/container/flat_hash_set.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "atomicfile/atomicfile.h"
#include "base/context.h"
#include "base/error_list.h"
#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/absorbing/file_absorbs.h"
#include "reconcile/engine/attachments/note_attachments.h"
#include "reconcile/engine/edits/body_edits.h"
#include "reconcile/engine/engine_deps.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/engine/incoming/incoming_notes.h"
#include "reconcile/engine/link_graph.h"
#include "reconcile/engine/links/link_rewrites.h"
#include "reconcile/engine/live/live_notes.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/engine/moves/note_moves.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/engine/on_taken.h"
#include "reconcile/engine/projections.h"
#include "reconcile/engine/removals/note_removals.h"
#include "reconcile/engine/revert.h"
#include "reconcile/engine/task_index.h"
#include "reconcile/engine/threads/note_suggestions.h"
#include "reconcile/engine/threads/thread_writes.h"
#include "reconcile/engine/timers.h"
#include "reconcile/engine/writing/file_writes.h"
#include "reconcile/expected/expected.h"
#include "reconcile/folders/folder_state.h"
#include "reconcile/graveyard/graveyard.h"
#include "reconcile/index/index.h"
#include "vsync/docstore/assets.h"
#include "vsync/docstore/docstore.h"
#include "wikilink/link.h"

namespace tavry::reconcile {

class AssetMap;

inline const base::Error ErrReadOnly = base::Error::New("this folder was shared with you to read");
inline const base::Error ErrNoDocument = base::Error::New("reconcile: no document for path");
inline const base::Error ErrUnplaced =
    base::Error::New("reconcile: the note's directory is not a registered folder");
inline const base::Error ErrQuarantined =
    base::Error::New("reconcile: note's document could not be opened; leaving the file untouched");
inline const base::Error ErrNoNoteFiles =
    base::Error::New("reconcile: no note files found in a vault that has notes");
// A note's file that is not a note's text: the reason follows in the error's text.
inline const base::Error ErrNotNoteText =
    base::Error::New("reconcile: the file is not a note's text; leaving it untouched");

// The largest note file the engine reads. Notes are text a person writes; a file past this is
// something else (a log, a dump) and is quarantined rather than loaded into a document.
inline constexpr int64_t kMaxNoteFileBytes = 64 << 20;

// What a flush of heading renames did: the first error met, and whether edits younger than the
// quiet time are left for a later flush.
struct FlushedHeadings {
  bool more = false;
  base::Result<void> error;
};

inline const base::Error ErrNoRecordedPath =
    base::Error::New("reconcile: note has no recorded path");
inline const base::Error ErrFolderNotHere =
    base::Error::New("reconcile: the note's folder has not reached this device yet");

enum class JobKind : uint8_t { kAbsorb = 0, kSettleHeld = 1, kRemove = 2, kRelease = 3 };

// What a writer knows of a note's new content beyond its document, so that the indexes need not
// read a long note back: its text body, or its board with the board's SVG text, and that its
// changes were just stored here.
struct KnownContent {
  const std::string* body = nullptr;  // null: read it from the document
  bool just_stored = false;  // the document's heads are the store's, its newest change from now
  const notedoc::Board* board = nullptr;  // a whiteboard's, when `body` is null
  const std::string* svg = nullptr;       // the board's SVG text; null: written where needed
};

class Engine {
 public:
  explicit Engine(EngineDeps deps, EngineDelays delays = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Hooks, set once before Run starts ----
  std::function<void(const vsync::NoteID&)> on_commit;
  // Run last after a live document's changes were stored here.
  std::function<void(const vsync::NoteID&)> on_local_commit;
  // An editor's push into the note was taken and the editor shows `version` since; outside the
  // engine lock.
  std::function<void(const vsync::NoteID&, const std::string& version)> on_typed;
  std::function<void()> on_expected;
  std::function<void(const vsync::NoteID&, const std::string&)> on_renamed;
  // A note's projection was built for its path (created, absorbed, edited, written out): its
  // record, also when storing the projection failed, so that what the vault shows of the note
  // follows its content. With the engine lock held, so it must not call back into the engine.
  std::function<void(const vsync::NoteID&, const std::string& rel, const NoteRecord& record)>
      on_projected;
  std::function<void(std::string_view kind, const std::string&, const std::string&)> on_structural;
  std::function<base::Result<void>(const vsync::NoteID&, const std::string& folder)> on_creating;
  // Registers the unregistered directories above a path; the engine's in-memory registration
  // unless replaced.
  std::function<base::Result<void>(const std::string& path, bool record_events)> ensure_folders;
  // A note written out that this folder never had a file of (it came from another device).
  std::function<void(const vsync::NoteID&, const std::string&)> on_remote;
  // Fired after every recorded heading edit; the coordinator arms its heading-rename timer.
  std::function<void()> on_heading_edit;
  // Called right before a note file is swapped in, with the engine lock held (without it for the
  // files of a batch, written outside the lock). For tests of what another program saves during a
  // write.
  std::function<void(const std::string& path)> before_swap_for_testing;
  // Expands a page picture's bytes to the SVG its file holds; unset, page pictures get no file and
  // notes keep their references to them.
  std::function<base::Result<std::string>(std::string_view page, const vsync::AssetRef&)>
      expand_page;

  // ---- Flags ----
  void SetPlainFiles(bool on) { st_.plain_files = on; }
  bool PlainFiles() const { return st_.plain_files; }
  void SetReadOnly(bool on) { st_.read_only = on; }
  // Whether comments may still be written while the engine is read-only.
  void SetMayComment(bool on) { st_.may_comment = on; }
  void SetHoldCreates(bool on) { st_.hold_creates = on; }
  // The notes whose files were here in the last run although no digest of their bytes is known
  // (the record of own writes was lost): a missing file of one of them is a removal, staged and
  // counted like any other, not a note never written here. Set once at open, before the settle.
  void SetFilesOnceHere(absl::flat_hash_set<vsync::NoteID> notes) {
    st_.files_once_here = std::move(notes);
  }
  void SetSettled(bool on) { st_.settled = on; }
  bool Settled() const { return st_.settled; }
  // Whiteboards made or kept from here on keep an empty body (canvas schema 2). Off when the
  // engine is made; read at each use, so a change holds from the next whiteboard change.
  void SetWritesBodyless(bool on) { st_.bodyless = on; }

  // ---- The queue ----
  // The loop: works off jobs and snapshot kicks until `stop` is requested.
  void Run(std::stop_token stop);
  // True once Run has ended.
  bool Stopped() const { return stopped_; }
  // Queues an absorb (or, when `removed`, a removal) of a vault-relative path, waiting while the
  // queue is full.
  void Notify(const std::string& rel, bool removed);
  // Works off every job already queued, without waiting for more.
  void Drain();
  // Asks for a snapshot of the note soon (one per loop turn).
  void SnapshotSoon(const vsync::NoteID& note);

  // ---- Reverting a run and checking suggestions (revert.cpp) ----
  // Takes back from the handle's note the body changes between the versions `before` and `after`
  // of a run (`run` its id; "" counts every agent's change as the run's): the hunks turning the
  // after-body into the before-body are applied where the note still reads as the run left it,
  // counted done where it already reads as before, and skipped where it changed again since or
  // where another writer's changes between the two versions touched it. The result is merged
  // with everything since and committed. Errors: ErrReadOnly, ErrUnknownHandle, ErrVersionGone
  // (a version naming no heads or not loadable here), the body's, the merge's and the store's.
  base::Result<RevertResult> RevertAt(const std::string& handle, std::string_view before,
                                      std::string_view after, std::string_view run);
  // The suggestion's hunks measured against the note's body `current` (see SuggestionCheck):
  // stale when its base names no heads, does not load, or its hunks do not apply there.
  base::Result<SuggestionCheck> CheckSuggestion(const notedoc::Suggestion& suggestion,
                                                const std::string& current,
                                                const vsync::NoteID& note);
  // The same with the base's body at hand.
  static SuggestionCheck CheckHunks(std::string base_body, const std::vector<notedoc::Hunk>& hunks,
                                    const std::string& current);

  // ---- New notes, body cursors and heading renames (bodies.cpp, headings.cpp) ----
  // A new note at `rel` with the front matter `head` and `body`, its folders registered; a note
  // already at `rel` is treated as `taken` says. Errors: ErrReadOnly, a file no note has yet at
  // `rel` (ErrExist: it is taken in, not written over), the creation hook's refusal, the store's.
  base::Result<void> CreateNoteWithHead(const std::string& rel, std::string_view head,
                                        std::string_view body, OnTaken taken = OnTaken::kSetBody);
  base::Result<void> CreateNote(const std::string& rel, std::string_view body) {
    return CreateNoteWithHead(rel, "", body);
  }
  // Follows the pending heading edits left alone for `quiet` (all of them when it is zero or
  // less): links to the old heading, in the note's backlinks and in the note itself, name the new
  // one.
  FlushedHeadings FlushHeadingRenames(std::chrono::milliseconds quiet);

  // ---- The reconcile pass ----
  // Brings the whole folder in step once, at settle: the files of indexed notes that are gone
  // are staged as removals, every note file is taken in (a staged file found at another path is
  // a move), notes that never had a file are written out, and what is left staged is removed.
  // When the walk finds no note file at all (an unmounted drive, a wrong folder) nothing is
  // removed and the error says so (ErrNoNoteFiles). `changed` tells whether a note was committed
  // from the disk side. Errors of single files are collected one per line; none stops the pass.
  // A stopped `ctx` ends the walk quietly: the unwritten notes are not written, the removals
  // staged so far are still committed when a note file was walked.
  // `reading`, when set, is told how many of the folder's note files the walk has taken in, of
  // how many (counted by a walk of names first): now and then on the way, and once at the end
  // with the two equal.
  struct Reconciled {
    bool changed = false;
    base::Result<void> problems;
  };
  using ReadingProgress = std::function<void(int64_t read, int64_t total)>;
  Reconciled ReconcileCtx(const base::Context& ctx, const ReadingProgress& reading = {});
  Reconciled Reconcile() { return ReconcileCtx(base::Context{}); }
  // The steps of the pass; each takes the engine lock itself.
  base::Result<void> StageMissingRemovals();
  base::Result<void> MaterializeUnwritten();
  size_t DiscardPendingRemovals();

  // ---- File text ----
  // The text this build writes for a note at `rel` with front matter `head` and `body` (a
  // whiteboard's SVG): the note's id stamped in and, with an attachment table, the attachment
  // references the table or the store can place turned into paths relative to the note (an
  // attachment the store holds whole but that has no file yet is written into "assets" first).
  // References it cannot place stay as they are. The block is laid out as that of `like` (see
  // HeadForFile): the file compared with, or FileLayoutAt(rel) for the file to be replaced.
  std::string BodyForFile(const std::string& rel, std::string_view head, std::string_view body,
                          const vsync::NoteID& note, std::string_view like = {}) const;
  // The start of the note file at `rel` as far as it shows the layout of its front matter (the
  // spacing after the block, the line endings) or a board's root tag, to lay out the text that
  // replaces it; empty when there is no such file, it is not plain files, or a note's block runs
  // past what is read.
  std::string FileLayoutAt(const std::string& rel) const;
  // The layout to write the note's file at `rel` by: for a note file (not a board) whose document
  // keeps the layout of the file last taken in, that, so that every device writes the same bytes;
  // else FileLayoutAt(rel). A file the person changed meanwhile is taken in before it is written
  // over, and so brings its own layout into the document first.
  std::string LayoutFor(const std::string& rel, const crdt::Doc& doc) const;
  // The layout the note's document keeps for its file at `rel`, to lay a text out by as LayoutFor
  // does; "" (the program's own) for a board, without plain files, or when the document keeps
  // none or cannot be loaded. For telling this device's own text of a note from an edit.
  std::string KeptLayoutLocked(const std::string& rel, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Keeps in the document how the note file `bytes` lays out its front matter, left pending for
  // the commit that takes the file in. Returns whether that changed the document; false for a
  // board, whose file keeps its own form. For a `new_note` whose file has no front matter and LF
  // line ends nothing is kept: the stamp's new block is laid out as a device without the file
  // lays one out, so the note's first change stays its only one.
  static bool KeepFileLayout(crdt::Doc& doc, const std::string& rel, std::string_view bytes,
                             bool new_note = false);
  // The ids a file may carry as this vault's stamp: those of the notes the index holds. Any other
  // "id" a file names is the user's and is written back as it was.
  OwnIds KnownIds() const;
  // The note's last projection when it is of the heads the store holds for the note now: the
  // front matter and text its document gives, without replaying its history. None without one.
  // Takes no engine lock; any thread.
  std::optional<Projected> CurrentProjection(const vsync::NoteID& note) const;

  // ---- The engine's parts ----
  LinkRewrites& links() { return links_; }
  NoteMoves& moves() { return moves_; }
  NoteRemovals& removals() { return removals_; }
  IncomingNotes& incoming() { return incoming_; }
  NoteAttachments& attachments() { return attachments_; }
  BodyEdits& edits() { return edits_; }
  FileAbsorbs& absorbing() { return absorbing_; }
  FileWrites& writing() { return writing_; }
  LiveNotes& live() { return live_; }
  ThreadWrites& threads() { return threads_; }
  NoteSuggestions& suggestions() { return suggestions_; }

  // ---- Counters ----
  uint64_t Commits() const { return st_.commits; }
  ProjectionCache& projections() { return st_.projections; }

  // The modification time of a file in Unix nanoseconds.
  static int64_t MtimeOf(const struct stat& st);

 private:
  friend class LinkRewrites;     // TODO(split): loads and commits of the notes it rewrites
  friend class NoteMoves;        // TODO(split): loads and commits of the moved notes
  friend class NoteRemovals;     // TODO(split): loads and commits of the notes it trashes
  friend class IncomingNotes;    // TODO(split): loads and indexing of the notes it places
  friend class NoteAttachments;  // TODO(split): loads and commits of the notes it records
  friend class BodyEdits;        // TODO(split): loads and commits of the notes it edits
  friend class FileAbsorbs;      // TODO(split): loads and creations of the notes it absorbs
  friend class FileWrites;       // TODO(split): loads and projections of the notes it writes
  friend class LiveNotes;        // TODO(split): loads, creations and indexing of the open notes
  friend class NoteSuggestions;  // TODO(split): the base rebuilt and merged by an acceptance
  friend class ThreadWrites;     // TODO(split): the live document caught up with the store

  using FileRead = EngineState::FileRead;
  using HeadingEdit = EngineState::HeadingEdit;
  struct Job {
    JobKind kind;
    std::string rel;
    vsync::NoteID id{};
  };

  // revert.cpp: the stretches of `after_body` that changes between the heads `before` and the
  // document `after` made without the run's provenance wrote; nothing when there are too many
  // to tell apart.
  base::Result<std::optional<std::vector<Range>>> OthersStretchesLocked(
      const vsync::NoteID& note, const vsync::Heads& before, const crdt::Doc& after,
      const std::string& after_body, std::string_view run) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // canvas_hooks.cpp: every whiteboard change of the engine passes through these three, with the
  // bodyless setting read at that moment. SyncCanvas brings body and title in step with the
  // canvas map and commits; EnsureCanvas gives a note whose body is whiteboard SVG its canvas
  // map. AbsorbTextLocked takes a file's or an editor's text in: merged into the canvas map for a
  // whiteboard (a document with a canvas map, or a whiteboard body given whiteboard SVG), else
  // absorbed as body text, against `old` when given (the body `doc` holds now). Each gives
  // whether the document changed; the document's errors.
  base::Result<bool> SyncCanvas(crdt::Doc& doc) const;
  base::Result<bool> EnsureCanvas(crdt::Doc& doc) const;
  // Sets the board title of a whiteboard that has its canvas map, then SyncCanvas; whether it
  // changed anything.
  base::Result<bool> TitleBoard(crdt::Doc& doc, const std::string& title) const;
  base::Result<bool> AbsorbTextLocked(crdt::Doc& doc, const std::string* old, std::string_view text)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // headings.cpp
  void NoteHeadingEditsLocked(const vsync::NoteID& note, std::string_view before,
                              std::string_view after) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // queue.cpp
  bool TryPush(Job job);
  std::optional<Job> TryPop();
  void Dispatch(const Job& job);
  void SnapshotOne();

  // reconcile.cpp
  // The hash of the bytes last seen at `rel`, else of this device's last write there.
  std::optional<vsync::Hash32> SeenHashLocked(const std::string& rel) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // docs.cpp
  // The note's current document, kept for the next absorb: loading a long note replays its whole
  // history, which would cost a one-word edit tens of milliseconds. The kept document is used only
  // while the store's heads for the note are still its heads; a caller that fails to commit what
  // it changed in it calls EvictLocked.
  base::Result<crdt::Doc*> LoadLocked(const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void EvictLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Keeps `doc` as the note's document for the next writer (LoadLocked checks it is current).
  crdt::Doc* KeepDocLocked(std::unique_ptr<crdt::Doc> doc, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Commits what `doc` gained since `before`; on failure the kept copy is dropped.
  base::Result<void> CommitLocked(crdt::Doc& doc, const std::vector<crdt::ChangeHash>& before,
                                  const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Marks the note deleted now and commits it; the time marked, in Unix ms.
  base::Result<int64_t> CommitDeletionLocked(crdt::Doc& doc,
                                             const std::vector<crdt::ChangeHash>& before,
                                             const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // project.cpp
  // Builds the note's projection from `doc` (its content `known` when given) for `rel` ("" for a
  // note without a path), stores it, sets the note's tasks and hands the record to on_projected
  // (not for ""); nothing when the content does not read. `just_stored`: the newest change was
  // made now, so its time needs no walk through the history.
  void ProjectContentLocked(const std::string& rel, const crdt::Doc& doc, const vsync::NoteID& note,
                            std::optional<ContentOf> known, bool just_stored)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // ProjectContentLocked unless the projection kept is of the document's heads and path already.
  void ProjectLocked(const crdt::Doc& doc, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  bool ProjectedAsLocked(const vsync::Heads& heads, const std::string& rel,
                         const vsync::NoteID& note) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // asset_paths.cpp
  std::string AssetsForFile(const std::string& rel, std::string_view body) const;
  // The file split into head and body, with the attachment paths of the body that name an
  // attachment turned back into references.
  FileParts PartsFromFile(const std::string& rel, std::string_view bytes) const;
  std::string BodyFromFile(const std::string& rel, std::string_view bytes) const;
  // The vault path of the attachment's file (64 hex digits), written out when the store holds it
  // whole and plain files are on.
  std::optional<std::string> PathForRef(const std::string& ref) const;
  // The reference (64 hex digits) of the attachment the file at a vault path holds; a path that
  // holds none is dismissed and not looked at again while the vault is open.
  std::optional<std::string> DigestForPath(const std::string& path) const;
  // Nothing when a page picture could not be expanded (logged); else where the file went.
  std::optional<base::Result<std::string>> WriteAssetFile(vsync::AssetReader& reader,
                                                          const vsync::AssetManifest& manifest,
                                                          const std::string& ref,
                                                          const vsync::AssetRef& asset) const;
  base::Result<std::string> ExpandPage(vsync::AssetReader& reader, int64_t size,
                                       const vsync::AssetRef& ref) const;
  // The first 12 digits of the reference and the first extension listed for the media type.
  static std::string AssetFileName(std::string_view ref, std::string_view media_type);

  // create.cpp
  // Runs `op`, and again after registering the folders above the path an UnplacedError names.
  base::Result<void> Placing(bool record_events, const std::function<base::Result<void>()>& op);
  std::pair<std::string, bool> FolderOf(const std::string& rel) const;
  base::Result<void> EnsureFoldersInMemory(const std::string& rel);
  base::Result<void> CreateNoteLocked(const std::string& rel, const FileRead& file)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<crdt::Doc> NewNoteDoc(std::string_view body, const std::string& rel,
                                     const std::string& folder);
  void ContentIsNowLocked(const std::string& rel, const crdt::Doc& doc, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The derived indexes follow the note's content.
  void IndexContentLocked(const std::string& rel, const crdt::Doc& doc, const vsync::NoteID& note,
                          const KnownContent& known) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // A new note at `rel` from the program, its file written; its id.
  base::Result<vsync::NoteID> CreateNoteFromTextLocked(const std::string& rel,
                                                       std::string_view head, std::string_view body)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void NotifyChange(const std::string& rel, const vsync::NoteID& note);

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState st_;
  LinkRewrites links_{st_, *this};
  NoteMoves moves_{st_, *this};
  NoteRemovals removals_{st_, *this};
  IncomingNotes incoming_{st_, *this};
  NoteAttachments attachments_{st_, *this};
  BodyEdits edits_{st_, *this};
  FileAbsorbs absorbing_{st_, *this};
  FileWrites writing_{st_, *this};
  LiveNotes live_{st_, *this};
  ThreadWrites threads_{st_, *this};
  NoteSuggestions suggestions_{st_, *this};
  std::atomic<bool> stopped_{false};

  // The queue: room for 256 jobs and one pending kick.
  static constexpr size_t kQueueRoom = 256;
  mutable base::Mutex queue_mu_;
  base::StopCondVar queue_cv_;  // a job, a kick or room
  std::deque<Job> queue_ ABSL_GUARDED_BY(queue_mu_);
  bool kick_ ABSL_GUARDED_BY(queue_mu_) = false;

  mutable base::Mutex snap_mu_;
  std::set<vsync::NoteID> snap_wanted_ ABSL_GUARDED_BY(snap_mu_);

  Timers timers_;  // last: its callbacks use the fields above
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ENGINE_H_
