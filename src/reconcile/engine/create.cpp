// Creating notes from new files and placing them in folders.
#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "canvas/board_text.h"
#include "canvas/svg.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

// Makes new notes from files found on disk or from text given by the program: draws an id, looks
// up the parent folder, builds a document, commits it, binds it to its path in the index, then
// indexes and announces it. Both creation roads refuse an unregistered directory before anything
// is stored, and Placing answers that refusal by registering the folders and running the operation
// again. The indexing half is shared with later edits of existing notes. Ids are random, drawn
// again while one comes out as a meta or reserved id.
vsync::NoteID NewNoteID() {
  vsync::NoteID id;
  do {
    base::RandomBytes(id);
  } while (vsync::IsMeta(id) || vsync::IsReserved(id));
  return id;
}

// Runs `op` at most three times: once, and once more after each of up to two registrations. Only
// an UnplacedNode error with `ensure_folders` set leads to another run; other errors come back
// unchanged. Since `op` starts over from its beginning, it must raise that error before it has
// stored anything.
base::Result<void> Engine::Placing(bool record_events,
                                   const std::function<base::Result<void>()>& op) {
  base::Result<void> result = op();
  for (int i = 0; i < 2 && !result.ok(); ++i) {
    const auto* unplaced = base::As<UnplacedNode>(result.error());
    if (unplaced == nullptr || !ensure_folders) break;
    auto registered = ensure_folders(unplaced->rel(), record_events);
    if (!registered.ok()) {
      // Both errors are wrapped, so a caller can still match the refusal as well as the reason the
      // registration failed.
      return base::Error::WrapText(result.error().Text() + "\n" + registered.error().Text(),
                                   result.error(), registered.error());
    }
    result = op();
  }
  return result;
}

// The root gives {"", true} and an unregistered directory {"", false}. The id is empty in both, so
// callers must test the flag and not the id.
std::pair<std::string, bool> Engine::FolderOf(const std::string& rel) const {
  const std::string dir = base::DirPath(rel);
  if (IsRootDir(dir)) return {"", true};
  std::string id = st_.folders->IdAt(dir);
  return {id, !id.empty()};
}

// Fills the folder table so that FolderOf finds an id for the path's directory when Placing runs
// the operation again.
base::Result<void> Engine::EnsureFoldersInMemory(const std::string& rel) {
  for (const std::string& dir : UnregisteredDirs(*st_.folders, rel)) {
    st_.folders->Enter(FolderIDFor(dir, st_.deps.vault), FolderEntry{dir, 0, 0});
  }
  return base::Ok();
}

base::Result<crdt::Doc> Engine::NewNoteDoc(std::string_view body, const std::string& rel,
                                           const std::string& folder) {
  // Text that looks like a whiteboard but does not parse falls through and becomes an ordinary
  // text note, so its content is kept instead of the creation failing.
  if (canvas::IsWhiteboard(body)) {
    if (auto board = canvas::Parse(body); board.ok()) {
      return notedoc::NewWhiteboard(st_.deps.actor, std::move(board->elements), rel, st_.bodyless,
                                    std::move(board->doc), folder);
    }
  }
  return notedoc::New(st_.deps.actor, body, rel, folder);
}

// Whatever can refuse (the folder, the hook, the document, the head) comes before the store's
// commit, so a refusal leaves no note stored or indexed.
base::Result<void> Engine::CreateNoteLocked(const std::string& rel, const FileRead& file) {
  FileParts parts = PartsFromFile(rel, file.bytes);
  const vsync::NoteID note = NewNoteID();
  auto [folder, registered] = FolderOf(rel);
  if (!registered) return UnplacedError(rel);
  if (on_creating) TAVRY_RETURN_IF_ERROR(on_creating(note, folder));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, NewNoteDoc(parts.body, rel, folder));
  // The file's layout goes with its head, or in a commit of its own without one.
  KeepFileLayout(doc, rel, file.bytes, true);
  if (!parts.head.empty()) {
    TAVRY_RETURN_IF_ERROR(notedoc::SetFileHead(doc, parts.head));
  }
  // Closes the pending layout and head edits into a change before the document is stored and its
  // heads are read below.
  doc.Commit("head", notedoc::CommitTime());
  auto committed = st_.deps.docs->Commit(doc, note);
  if (!committed.ok()) return committed.error();
  // A note the index held at this path until now has just lost it to the new one, so its removal
  // is staged.
  if (auto displaced = st_.deps.index->Set(note, rel))
    removals().StageRemovalLocked(rel, displaced);
  ContentIsNowLocked(rel, doc, note);
  const vsync::Heads heads = DocHeads(doc);
  // The file stays as the other program wrote it; only the new id goes into it.
  writing_.RecordWrittenLocked(rel, file.bytes, file.mtime, heads);
  ProjectLocked(doc, note);
  absorbing_.StampFileLocked(rel, file.bytes, heads, note);
  NotifyChange(rel, note);
  if (on_structural) on_structural("note.add", rel, "");
  return base::Ok();
}

// A body that does not read gives the empty string, just as an empty note does. Callers that must
// tell the two apart use notedoc::Body directly, as CurrentBodyLocked does.
std::string BodyText(const crdt::Doc& doc) {
  auto body = notedoc::Body(doc);
  return body.ok() ? *std::move(body) : std::string();
}

// A board is asked first, because a bodyless whiteboard has no text to take a title from.
std::string TitleOf(const crdt::Doc& doc) {
  if (notedoc::HasCanvas(doc)) return notedoc::CanvasFrom(doc).header.title;
  if (auto body = notedoc::Body(doc); body.ok()) return notedoc::ExtractTitle(*body);
  return "";
}

// Passes no known content, so the indexes read everything from `doc`; then the live document, if
// the note is open, is brought in line.
void Engine::ContentIsNowLocked(const std::string& rel, const crdt::Doc& doc,
                                const vsync::NoteID& note) {
  IndexContentLocked(rel, doc, note, {});
  live_.LiveFollowsDocLocked(doc, note, false);
}

// The projection is skipped when the one kept already has these heads and this path, but links and
// title are set on every call. When both a body and a board are given, the board wins.
void Engine::IndexContentLocked(const std::string& rel, const crdt::Doc& doc,
                                const vsync::NoteID& note, const KnownContent& known) {
  if (!ProjectedAsLocked(DocHeads(doc), rel, note)) {
    std::optional<ContentOf> given;
    if (known.body != nullptr) given = ContentOf{*known.body, std::nullopt, ""};
    if (known.board != nullptr) {
      given = ContentOf{"", *known.board, known.svg != nullptr ? *known.svg : ""};
    }
    ProjectContentLocked(rel, doc, note, std::move(given), known.just_stored);
  }
  // A known board counts here only if the document has a canvas map; otherwise the text branches
  // below decide.
  if (known.board != nullptr && notedoc::HasCanvas(doc)) {
    const notedoc::Board& board = *known.board;
    links().SetLinksLocked(rel, canvas::IndexTextOf(board.elements, board.header),
                           notedoc::FileHead(doc), note);
    if (on_renamed) on_renamed(note, board.header.title);
    return;
  }
  if (known.body == nullptr) {
    links().SetLinksLocked(rel, LinkTextOf(doc), notedoc::FileHead(doc), note);
    if (on_renamed) on_renamed(note, TitleOf(doc));
    return;
  }
  // The body is at hand: a long note's text is not built from the document once more for each
  // index.
  const std::string& body = *known.body;
  links().SetLinksLocked(rel, body, notedoc::FileHead(doc), note);
  if (on_renamed) on_renamed(note, notedoc::ExtractTitle(body));
}

// Commits and flushes before the file is written, so the file comes from a stored document. An
// error from that last write leaves the note committed and indexed.
base::Result<vsync::NoteID> Engine::CreateNoteFromTextLocked(const std::string& rel,
                                                             std::string_view head,
                                                             std::string_view body) {
  auto [folder, registered] = FolderOf(rel);
  if (!registered) return UnplacedError(rel);
  const vsync::NoteID note = NewNoteID();
  if (on_creating) TAVRY_RETURN_IF_ERROR(on_creating(note, folder));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, NewNoteDoc(notedoc::NormalizeText(body), rel, folder));
  // Front matter goes into text notes only; a head given along with a whiteboard body is left out.
  if (!notedoc::HasCanvas(doc) && !head.empty()) {
    TAVRY_RETURN_IF_ERROR(notedoc::SetFileHead(doc, head));
  }
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Commit(doc, note));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(note));
  st_.deps.index->Set(note, rel);
  ContentIsNowLocked(rel, doc, note);
  NotifyChange(rel, note);
  if (on_structural) on_structural("note.add", rel, "");
  TAVRY_RETURN_IF_ERROR(writing_.MaterializeDocLocked(rel, note));
  return note;
}

}  // namespace tavry::reconcile
