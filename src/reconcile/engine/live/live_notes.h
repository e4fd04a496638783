// Live documents and editor handles. Each note being edited is one live document: every editor
// works through a handle on it, and every writer of the engine works on it while it is open, so
// that no edit made through another road is missing from the editors' next answer. The live
// document's file and projection are written as it changes; the last handle closed lets it go.
//
//   Opened open = engine.live().OpenDoc("Projects/Plan.md").value();
//   Pushed push = engine.live().PushEdit(open.handle, open.version, typed).value();
//   engine.live().CloseDoc(open.handle);
//
// Thread safety: any thread; the methods whose names end in Locked expect the engine lock held,
// the others take it themselves.
#ifndef TAVRY_RECONCILE_ENGINE_LIVE_LIVE_NOTES_H_
#define TAVRY_RECONCILE_ENGINE_LIVE_LIVE_NOTES_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "canvas/element.h"
#include "crdt/doc.h"
#include "notedoc/board.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/engine/live_doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class LiveNotes {
 public:
  // TODO(split): `engine` loads, creates and indexes the notes until those are parts of their
  // own; its queue releases the notes whose last handle closed.
  LiveNotes(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  LiveNotes(const LiveNotes&) = delete;
  LiveNotes& operator=(const LiveNotes&) = delete;

  // Every open drops the handles left unused for 30 minutes first. Once settled, an open makes
  // the live document from the note's projection (or this device's own last write of its file)
  // without loading the document.
  //
  // Opens the note at `rel`; a path without a note gets a virtual handle showing the file's body
  // (plain files) or "". Errors: the store's and the content's, with no handle made;
  // ErrNoDocument for a quarantined path.
  base::Result<Opened> OpenDoc(const std::string& rel);
  // OpenDoc for an editor still showing the whole file text `shown`: the handle remembers that
  // text's body, while the answer's body is always the note's.
  base::Result<Opened> ReopenDoc(const std::string& rel, std::string_view shown);
  // A path with neither note nor file (any failure to look counts as none) gets a ghost: a
  // virtual handle showing `text` normalised, whose first changing push creates the note with the
  // front matter `head`. A file without a note: a virtual handle showing the file, not a ghost.
  base::Result<Opened> OpenDocOrGhostWithHead(const std::string& rel, std::string_view text,
                                              std::string_view head);
  base::Result<Opened> OpenDocOrGhost(const std::string& rel, std::string_view text) {
    return OpenDocOrGhostWithHead(rel, text, "");
  }
  // Notes held here without a path in the vault (shared with the user).
  base::Result<Opened> OpenDocByID(const vsync::NoteID& note);
  base::Result<Opened> ReopenDocByID(std::string_view shown, const vsync::NoteID& note);
  // Unknown handles are ignored. The last handle of a note queues its release (written out when
  // behind, then let go); with the queue full the note stays live until the sweep or the close.
  void CloseDoc(const std::string& handle);
  // The handle's note (the zero id for a virtual handle); nothing for an unknown handle.
  std::optional<vsync::NoteID> NoteForHandle(const std::string& handle) const;
  // Pushes the editor's whole text, edited from the version `base`: absorbed there and merged
  // with what the note gained since, stored, and written to the note's file. `changed` says the
  // editor must take the answer's body. Without a usable base the push is judged by the text the
  // handle was last given; when no version of the note has that text, the pushed text is appended
  // (and replaces this handle's previous appended block while that is still the note's end).
  // Errors: ErrReadOnly, ErrUnknownHandle, ErrStillOpening (a ghost's creating push while creates
  // are held), the store's and the merge's (the change then stays in memory and the next
  // successful push stores it).
  // The editor's caret (`anchor`, `head`: code-point offsets in `text`, -1 for none) is carried
  // into the answer (see Pushed).
  base::Result<Pushed> PushEdit(const std::string& handle, std::string_view base,
                                std::string_view text, int64_t anchor = -1, int64_t head = -1);
  // Whiteboards open in the board editor, on the same handles (closed with CloseDoc). Each open
  // sweeps idle handles first and gives the board with a new handle; a note whose body is
  // whiteboard SVG gets its canvas map on the way. Errors: ErrNoDocument for a path without a
  // note; "reconcile: " + notedoc::ErrNotWhiteboard for a note that is no whiteboard; the store's.
  base::Result<CanvasDoc> OpenCanvas(const std::string& rel);
  base::Result<CanvasDoc> OpenCanvasByID(const vsync::NoteID& note);
  // Applies the editor's operations to the live whiteboard and stores them when they changed it.
  // The answer carries the new version, and the whole board with `changed` true when `base` was
  // not exactly the note's version (an empty base never is). Errors: ErrReadOnly,
  // ErrCanvasPushTooMany and ErrCanvasPushTooLarge (nothing applied), ErrUnknownHandle, the
  // board's and the store's (the result then empty).
  base::Result<CanvasResult> PushCanvasOps(const std::string& handle, std::string_view base,
                                           const std::vector<canvas::Op>& ops);
  // The live whiteboard now, with the changes stored since taken in; does not count as a use of
  // the handle. ErrUnknownHandle; "reconcile: " + notedoc::ErrNotWhiteboard.
  base::Result<CanvasDoc> ReadCanvas(const std::string& handle);
  // Sets the whiteboard's title to `title` only while it is exactly `expected`, its canvas map
  // made first when its body is whiteboard SVG; false and no error when the title differs or
  // nothing changed. Errors: ErrReadOnly, the live note's, the board's and the commit's.
  Retitled RetitleIf(const std::string& expected, const std::string& title,
                     const vsync::NoteID& note);
  // Applies to the whiteboard the operations `ops_for` gives for its board as the live document
  // holds it (its canvas map made first when its body is whiteboard SVG) and stores them when they
  // changed it; whether they did. For writers that are not an editor, such as imports: no handle
  // is made. Errors: ErrReadOnly, the live note's, `ops_for`'s (none of its operations applied),
  // the board's and the commit's.
  using BoardOps =
      std::function<base::Result<std::vector<canvas::Op>>(const notedoc::Board& board)>;
  base::Result<bool> EditBoard(const BoardOps& ops_for, const vsync::NoteID& note);

  // The body of a text note open here with its document loaded.
  std::optional<std::string> LiveBody(const vsync::NoteID& note) const;
  // An independent fork of the open note's document; ErrNotOpenHere.
  base::Result<crdt::Doc> LiveDoc(const vsync::NoteID& note);
  // Stable cursors of the note's body at code-point offsets, and the offsets they stand at now
  // (cursors that no longer resolve are dropped). Both open the note live without a handle. The
  // store's and the document's errors.
  base::Result<std::vector<std::string>> BodyCursors(const std::vector<int64_t>& offsets,
                                                     const vsync::NoteID& note);
  base::Result<std::vector<int64_t>> FoldOffsets(const std::vector<std::string>& cursors,
                                                 const vsync::NoteID& note);
  // Cursors of a caret measured in `version` ("" skips the check). Never opens the note:
  // ErrNotOpenHere unless it is live with its document loaded; ErrCaretMovedPast.
  base::Result<std::pair<std::string, std::string>> CaretCursors(std::string_view version,
                                                                 int64_t anchor, int64_t head,
                                                                 const vsync::NoteID& note);
  std::optional<std::string> BodyCursorLive(int64_t offset, const vsync::NoteID& note);
  // Lets the note go (written out first when behind) with all its handles.
  void DropLive(const vsync::NoteID& note);
  void CloseAllDocs();
  std::set<vsync::NoteID> OpenNotes() const;
  // Writes every live document that is behind: its projection and, with plain files, its file.
  // A failed write is logged and left marked behind for the next flush, release or commit.
  void FlushProjections();
  // Makes the handle look unused for `by` longer. For tests of the idle sweep.
  void AgeHandleForTesting(const std::string& handle, std::chrono::nanoseconds by);

  // ---- For the engine and its parts ----
  std::optional<LiveEntry*> LiveOfLocked(const vsync::NoteID& note) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The note's live document, made on demand.
  base::Result<LiveEntry*> LiveForLocked(const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<crdt::Doc*> DocOfLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The live note behind a handle; ErrUnknownHandle for an unknown or virtual handle.
  base::Result<std::pair<EditHandle*, LiveEntry*>> HandleLiveLocked(const std::string& handle)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void DropLiveLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Lets the note go once its last handle closed; a job of the engine's queue.
  void ReleaseNow(const vsync::NoteID& note);
  // Applies the stored changes the live document lacks.
  base::Result<void> CatchUpLiveLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Derives the content again after the document changed; marks the file behind when it did.
  void RefreshLiveLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // After another writer changed `doc`: when it is a live document, the entry follows it.
  void LiveFollowsDocLocked(const crdt::Doc& doc, const vsync::NoteID& note, bool written)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Makes the live document read `text` as edited from `base`; the heads the text now stands on.
  // ErrBaseLost when the base cannot be rebuilt.
  base::Result<vsync::Heads> AbsorbAgainstBaseLocked(LiveEntry& live, const vsync::Heads& base,
                                                     std::string_view text)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Stores the live document's new changes and brings file, indexes and hooks up to date;
  // `known` ("" for none) is the text body the document now holds.
  base::Result<void> CommitLiveLocked(LiveEntry& live, const std::string& known)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  std::string NewHandleIDLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // A live entry without its document, from the note's projection or this device's own last
  // write of its file when either is of the stored heads; null otherwise.
  std::unique_ptr<LiveEntry> LiveFromProjectionLocked(const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> LoadIntoLiveLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<Opened> OpenDocLocked(const std::string* text, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // A new handle on the live note, showing `rendered`.
  EditHandle& AddHandleLocked(LiveEntry& live, std::string rendered)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<Opened> OpenVirtualLocked(const std::string& rel, const std::string* text)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<Opened> OpenPathLocked(const std::string& rel, const std::string* text)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void SweepIdleHandlesLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // canvas_ops.cpp
  base::Result<CanvasDoc> OpenCanvasLocked(const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The live note's board, its canvas map made first when its body is whiteboard SVG.
  base::Result<void> EnsureLiveBoardLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Applies a push's operations to a live board in step with its document, and syncs and
  // commits them (nothing when they change nothing).
  base::Result<void> PushToLiveBoardLocked(LiveEntry& live, crdt::Doc& doc,
                                           const std::vector<canvas::Op>& ops)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // retitle.cpp: RetitleIf's change of the document, synced and not committed.
  base::Result<bool> RetitleLocked(const std::string& expected, const std::string& title,
                                   crdt::Doc& doc) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // edit_push.cpp
  base::Result<Pushed> PushEditOnceLocked(const std::string& handle, std::string_view base,
                                          std::string_view text)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Sets the answer's caret from the one the editor reported with `text`, and marks it on the
  // document's characters when the editor shows the note's body.
  void FollowCaretLocked(LiveEntry& live, EditHandle& handle, const std::string& text,
                         int64_t anchor, int64_t head, Pushed& pushed)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<Pushed> PushWithoutBaseLocked(LiveEntry& live, EditHandle& handle,
                                             const std::string& text)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  std::optional<vsync::Hash32> VersionWithBodyLocked(const vsync::NoteID& note,
                                                     const std::string& body)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  std::string KnownText(const LiveEntry& live, std::string_view text) const;
  // CommitLiveLocked for a whiteboard whose live board is in step with its document already and
  // whose SVG text is `svg` (`body_is_svg`: the document's body holds exactly that text).
  base::Result<void> CommitBoardLocked(LiveEntry& live, std::string svg, bool body_is_svg)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // What both commits share once the live note's content is set.
  base::Result<void> StoreLiveLocked(LiveEntry& live, crdt::Doc& doc)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // live_files.cpp
  base::Result<std::string> ReadIfFilesLocked(const std::string& rel) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void ProjectLiveLocked(const LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void ProjectFileLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // After an edit of a long note: its indexes and projection are left behind, and its timer to
  // bring them up armed again.
  void DeferIndexLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Brings indexes and projection left behind up to the stored document; nothing when they are
  // not behind, or while the document holds changes not stored yet.
  void IndexBehindLocked(LiveEntry& live) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> TakeInRacedSaveLocked(LiveEntry& live, const std::string& rel,
                                           std::string_view bytes, const vsync::Heads& base)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_LIVE_LIVE_NOTES_H_
