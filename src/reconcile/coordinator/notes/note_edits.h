// The writes of single notes: bodies, front-matter properties, tasks and links, notes created
// and moved (their links kept), an agent's run taken back, and the provenance that marks the
// changes made on an agent's behalf. Each goes through the note's document, so that the rest of
// its file keeps every byte.
//
//   vault.edits().SetNoteProp("Projects/Plan.md", "status", frontmatter::Value::String("done"));
//   vault.edits().MoveKeepingLinks("Projects/Plan.md", "Archive/Plan.md", move);
//
// Path-based edits look the path up in the index; a path with no note is no error: the edit
// does nothing, unless said otherwise.
//
// Thread safety: any thread while the vault is open; the note's editor turn orders the writes to
// one note.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_EDITS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_EDITS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "frontmatter/block.h"
#include "frontmatter/value.h"
#include "reconcile/engine/on_taken.h"
#include "reconcile/engine/revert.h"
#include "reconcile/engine/task_edits.h"
#include "tasks/task.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/ids.h"

namespace tavry::crdt {
class Doc;
}  // namespace tavry::crdt

namespace tavry::reconcile {

struct VaultContext;
class NoteReads;
class NoteHistory;
class FolderTree;

// The current paths of the notes a link rewrite changed, and the error that ended it.
struct LinkedPaths {
  std::vector<std::string> paths;
  base::Result<void> error;
};

inline const base::Error ErrMentionMisses =
    base::Error::New("reconcile: that link would not reach the note");

inline const base::Error ErrNotAProperty = base::Error::New("reconcile: not a property");

class NoteEdits {
 public:
  // The facets given outlive this one.
  NoteEdits(VaultContext& cx, NoteReads& notes, NoteHistory& history, FolderTree& folders)
      : cx_(cx), notes_(notes), history_(history), folders_(folders) {}
  NoteEdits(const NoteEdits&) = delete;
  NoteEdits& operator=(const NoteEdits&) = delete;

  // Whether this copy of the vault refuses note writes ("this folder was shared with you to
  // read") and, when `may_comment` is false, comment writes too. A device that cannot sign
  // refuses both whatever is asked.
  void SetCopyReadOnly(bool read_only, bool may_comment);

  // ---- Bodies and properties ----
  base::Result<void> SetNoteBody(const std::string& rel, std::string_view body);
  // One front-matter property of the note at `rel`, written as a committed change while holding
  // the note's editor turn (or inside WithProvenanceAt's); every other byte of the file stays.
  // SetNoteProp sets `key` to `value`, appended last when new; RemoveNoteProp takes it out and
  // never removes "id". Whether the note changed. Errors: "reconcile: %q is not a property"
  // (ErrNotAProperty) for a key frontmatter::KeyOK refuses, "id" and "" among them, in
  // SetNoteProp; "<rel>: " and ErrNoDocument for a path without a note; the engine's. A
  // whiteboard's properties go into the metadata element of its SVG file.
  base::Result<bool> SetNoteProp(const std::string& rel, std::string_view key,
                                 const frontmatter::Value& value);
  base::Result<bool> RemoveNoteProp(const std::string& rel, std::string_view key);
  // Renames a property in place, keeping its value. ErrNotAProperty (naming `new_key`) for "id"
  // on either side or a `new_key` KeyOK refuses; notedoc's "the note already has a property by
  // that name" and its refusal of an opaque entry. An unknown `key` changes nothing.
  base::Result<bool> RenameNoteProp(const std::string& rel, std::string_view key,
                                    std::string_view new_key);
  // Moves a property to stand just before `before_key`, last when no property has that name.
  base::Result<bool> MoveNoteProp(const std::string& rel, std::string_view key,
                                  std::string_view before_key);
  // Makes the note's properties exactly `block`'s entries ("id" entries left out); an absent
  // block removes them.
  base::Result<bool> SetNoteProps(const std::string& rel, const frontmatter::Block& block);
  // Makes the note's properties those it had at the version (SetNoteProps of PropsAtVersion):
  // a version without front matter over a note without any changes nothing. PropsAtVersion's
  // errors and the edit's.
  base::Result<bool> RestoreNoteProps(const std::string& rel, const vsync::Hash32& version);

  // ---- Notes held without a path (the engine's, see BodyEdits) ----
  // Another vault's notes shared with this one live only as documents: their body replaced, their
  // document reshaped by `fn` (committed when it reports a change) and the note trashed. Each
  // refuses a note this vault holds at a path (the wrapped ErrHeldWithoutPath) and a copy shared
  // for reading (ErrReadOnly).
  base::Result<void> SetNoteBodyByID(std::string_view body, const vsync::NoteID& note);
  base::Result<void> ReshapeByID(const std::function<base::Result<bool>(crdt::Doc&)>& fn,
                                 const vsync::NoteID& note);
  base::Result<void> TrashByID(const vsync::NoteID& note);
  // A new note of `body` stored under `note` with no path here: its file name and folder id are
  // recorded in the document only.
  base::Result<void> CreateByID(const vsync::NoteID& note, std::string_view body,
                                std::string_view name, std::string_view folder);
  // Inside a reshape of a whiteboard: its board kept as a canvas map, the board's title set and
  // body and title brought in step with it ("canvas"). Whether it changed anything; an error of
  // the first two steps changes nothing.
  base::Result<bool> RetitleWhiteboard(crdt::Doc& doc, const std::string& title);

  // ---- Tasks (the engine's, see Engine::SetTaskChecked) ----
  base::Result<void> SetTaskChecked(const std::string& rel, int64_t ordinal, std::string_view text,
                                    bool checked);
  base::Result<void> SetTaskText(const std::string& rel, int64_t ordinal, std::string_view text,
                                 std::string_view new_text);
  base::Result<void> SetTaskAttr(const std::string& rel, int64_t ordinal, std::string_view text,
                                 std::string_view key, std::string_view value);
  std::map<std::string, std::vector<tasks::Carry>> Carryable(const std::vector<std::string>& paths);
  Counted CarryTasks(const std::string& target, const std::vector<CarryRef>& refs);

  // ---- Links ----
  // Link rewriting by path, before a rename (`new_name`) or a move (`new_path`) of the note.
  LinkedPaths RewriteLinksTo(const std::string& rel, const std::string& new_name);
  LinkedPaths RetargetLinksTo(const std::string& rel, const std::string& new_path);
  // In the note at `source` only, links to the note at `target` with the fragment `from` get
  // `to`. Either path without a note: "<path>: reconcile: no document for path".
  base::Result<bool> RepointLinks(const std::string& source, const std::string& target,
                                  const std::string& from, const std::string& to);
  // Turns the mention of `title` numbered `ordinal` (as FindTitleMentions counts them in the
  // note's text) in the note at `source` into the link "[[link_text]]", when that mention still
  // stands on a line reading exactly `line`; false, writing nothing, when it does not, or for a
  // whiteboard. ErrMentionMisses when the link would not reach the note at `target`; either path
  // without a note: "<path>: file does not exist" (base::ErrNotExist); the edit's errors.
  base::Result<bool> LinkMention(const std::string& source, const std::string& target,
                                 std::string_view title, int64_t ordinal, std::string_view line,
                                 std::string_view link_text);

  // ---- Notes created and moved ----
  base::Result<void> CreateNote(const std::string& rel, std::string_view body);
  base::Result<void> CreateNoteWithHead(const std::string& rel, std::string_view head,
                                        std::string_view body, OnTaken taken = OnTaken::kSetBody);
  // Moves a note or folder (see Engine::MoveSubtree).
  base::Result<void> MoveSubtree(const std::string& from, const std::string& to,
                                 const std::function<base::Result<void>()>& move);
  // MoveSubtree with the links to every moved note rewritten first, in the notes that hold
  // them. The rewrites' failures are returned with the move's, the move made in any case.
  base::Result<void> MoveKeepingLinks(const std::string& from, const std::string& to,
                                      const std::function<base::Result<void>()>& move);
  void SetNoteMovedHandler(
      std::function<void(const vsync::NoteID&, const std::string&, const std::string&)> handler);

  // ---- Taking back an agent's run ----
  // Reverts the run between the note's versions `before` and `after` (version texts): its body
  // by hunks (Engine::RevertAt; inside WithProvenance with `reverts` set, that run's changes are
  // the run's), then its properties by key (RevertProps); the sums of both counts. A failed body
  // revert touches no property. Errors: ErrUnknownHandle for a path without a note;
  // ErrVersionGone; the engine's and the property edit's.
  base::Result<RevertResult> RevertNote(const std::string& rel, std::string_view before,
                                        std::string_view after);
  // Sets back each key whose spelling differs between the two versions' front matter, where the
  // note still spells it as `after` did; skips the others. "<rel>: " and ErrNoDocument for a
  // path without a note; ErrVersionGone; the property edit's errors.
  base::Result<RevertResult> RevertProps(const std::string& rel, std::string_view before,
                                         std::string_view after);

  // ---- Provenance of edits (see Provenances) ----
  // Runs `fn` holding the note's editor turn, the changes of the note meanwhile signed with
  // `prov`; an empty provenance just runs `fn`. Returns its result.
  // REQUIRES: `fn` pushes no editor text to the same note (the turn is not re-entrant).
  base::Result<void> WithProvenance(const vsync::NoteID& note, const vsync::Provenance& prov,
                                    const std::function<base::Result<void>()>& fn);
  // WithProvenance for the note at `rel`; a path without a note just runs `fn`.
  base::Result<void> WithProvenanceAt(const std::string& rel,
                                      const std::function<base::Result<void>()>& fn,
                                      const vsync::Provenance& prov);
  // Runs `fn` with `prov` on the changes of the notes it creates, one such call at a time: a note
  // being created has no id to hold a turn by yet. Changes of other notes meanwhile carry none.
  base::Result<void> WithProvenanceCreating(const vsync::Provenance& prov,
                                            const std::function<base::Result<void>()>& fn);

 private:
  // The note's document reshaped by `fn` inside the note's editor turn (unless this thread holds
  // it already inside WithProvenanceAt); "<rel>: " and ErrNoDocument for a path without a note.
  base::Result<bool> ReshapeProps(const std::string& rel,
                                  const std::function<base::Result<bool>(crdt::Doc&)>& fn);

  VaultContext& cx_;
  NoteReads& notes_;
  NoteHistory& history_;
  FolderTree& folders_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_EDITS_H_
