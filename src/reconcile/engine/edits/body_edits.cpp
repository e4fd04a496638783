// Whole bodies set by path or id, and the edits of notes held without a path: absorbed into the
// live document when the note is open here, else made on the stored document.
#include "reconcile/engine/edits/body_edits.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/utf8.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

// Changes the content of existing notes and stores the result, along two roads. Notes with a path
// go through the index to their live or kept document, and are then indexed, announced and written
// to their file. Notes without a path are refused if the index does have a path for them;
// otherwise they are only stored, flushed and reported through on_commit. Each public edit that
// stores checks read_only first and then holds the engine lock to its end. An edit that finds
// nothing to change returns before the commit, so it causes no event and no file write.
base::Result<void> BodyEdits::SetNoteBody(const std::string& rel, std::string_view body) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  auto note = st_.deps.index->IDForPath(rel);
  if (!note) return ErrNoDocument;
  return SetNoteBodyLocked(&rel, *note, body, nullptr);
}

// The null path passed on is what selects the road without indexing or a file.
base::Result<void> BodyEdits::SetNoteBodyByID(std::string_view body, const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  // A note with a file here would have its body part from the file it was written to.
  TAVRY_RETURN_IF_ERROR(RefuseWithPathLocked(note));
  return SetNoteBodyLocked(nullptr, note, body, nullptr);
}

base::Result<void> BodyEdits::SetNoteBodyLocked(const std::string* rel, const vsync::NoteID& note,
                                                std::string_view raw, const std::string* current) {
  // Line ends are made LF on every road, so what is stored never depends on whether an editor
  // happened to have the note open.
  const std::string body = notedoc::NormalizeText(raw);
  if (auto live = engine_.live().LiveOfLocked(note)) {
    // Copied because the absorb changes the live body in place; the heading comparison needs the
    // text from before it.
    const std::string before = (*live)->body;
    TAVRY_RETURN_IF_ERROR(engine_.live().AbsorbAgainstBaseLocked(**live, {}, body));
    if ((*live)->body != before) engine_.NoteHeadingEditsLocked(note, before, (*live)->body);
    return base::Ok();
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  // Taken before the absorb, so that CommitLocked can store just the changes made after these
  // heads.
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  // The body just read under the lock spares reading a long note's text once more.
  const std::string old = current != nullptr ? *current : BodyText(*doc);
  auto changed = notedoc::AbsorbFrom(*doc, old, body);
  // The kept document may be half changed after a failed absorb; dropping it makes the next load
  // start from the store.
  if (!changed.ok()) {
    engine_.EvictLocked(note);
    return changed.error();
  }
  if (!*changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(engine_.CommitLocked(*doc, before, note));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(note));
  // Without a path there is nothing to index or write, so the edit ends with the commit count and
  // the hook.
  if (rel == nullptr) {
    ++st_.commits;
    if (engine_.on_commit) engine_.on_commit(note);
    return base::Ok();
  }
  // The body is handed over only when it is valid UTF-8. Otherwise null makes the indexes read the
  // text the document really holds, which need not equal the bytes given.
  engine_.IndexContentLocked(*rel, *doc, note, {base::ValidUTF8(body) ? &body : nullptr, true});
  engine_.NoteHeadingEditsLocked(note, old, body);
  engine_.NotifyChange(*rel, note);
  auto written = engine_.writing().WriteDocLocked(*rel, *doc, note);
  // The change is already stored at this point; a failed write drops only the kept copy, not the
  // edit.
  if (!written.ok()) engine_.EvictLocked(note);
  return written;
}

// The text names the path for the reader, while the wrapped error stays matchable for callers.
base::Result<void> BodyEdits::RefuseWithPathLocked(const vsync::NoteID& note) const {
  if (auto rel = st_.deps.index->PathForID(note)) {
    return base::Error::WrapText(
        fmt::format("{}: {} is this vault's own note", ErrHeldWithoutPath.Text(), *rel),
        ErrHeldWithoutPath);
  }
  return base::Ok();
}

// Loads a copy of its own instead of the kept document, so callers can abandon it after a failed
// edit without evicting anything.
base::Result<crdt::Doc> BodyEdits::HeldWithoutPathLocked(const vsync::NoteID& note) {
  TAVRY_RETURN_IF_ERROR(RefuseWithPathLocked(note));
  return st_.deps.docs->Load(note);
}

// `fn` works on a private copy: if it fails or reports no change, the copy is simply let go and
// the store stays as it was.
base::Result<void> BodyEdits::ReshapeByID(const Reshape& fn, const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, HeldWithoutPathLocked(note));
  const vsync::Heads before = vsync::ToHashes(doc.Heads());
  TAVRY_ASSIGN_OR_RETURN(bool changed, fn(doc));
  if (!changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(doc, before, note));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(note));
  ++st_.commits;
  if (engine_.on_commit) engine_.on_commit(note);
  return base::Ok();
}

// Unlike ReshapeByID, `fn` gets the shared live or kept document, so each failure after it has run
// must evict the kept copy.
base::Result<bool> BodyEdits::ReshapeNote(const std::string& rel, const Reshape& fn) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  auto note = st_.deps.index->IDForPath(rel);
  if (!note) return ErrNoDocument;
  // A save of the file not yet taken in would otherwise be written over by this change.
  TAVRY_RETURN_IF_ERROR(engine_.absorbing().TakeInNowLocked(rel, *note));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(*note));
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  auto changed = fn(*doc);
  if (!changed.ok()) {
    engine_.EvictLocked(*note);
    return changed.error();
  }
  if (!*changed) return false;
  TAVRY_RETURN_IF_ERROR(engine_.CommitLocked(*doc, before, *note));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(*note));
  // A reshape may touch any part of the document, so no known content is passed and the indexes
  // read it afresh.
  engine_.ContentIsNowLocked(rel, *doc, *note);
  engine_.NotifyChange(rel, *note);
  auto written = engine_.writing().WriteDocLocked(rel, *doc, *note);
  if (!written.ok()) {
    engine_.EvictLocked(*note);
    return written.error();
  }
  return true;
}

// Stores the document without entering it in the index, so an id the index does not know stays
// open to the edits by id.
base::Result<void> BodyEdits::CreateByID(const vsync::NoteID& note, std::string_view body,
                                         std::string_view name, std::string_view folder) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, notedoc::New(st_.deps.actor, body, name, folder));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Commit(doc, note));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(note));
  ++st_.commits;
  if (engine_.on_commit) engine_.on_commit(note);
  return base::Ok();
}

// The canvas map must exist first, because TitleBoard sets the title in it.
base::Result<bool> BodyEdits::RetitleWhiteboard(crdt::Doc& doc, const std::string& title) const {
  TAVRY_RETURN_IF_ERROR(engine_.EnsureCanvas(doc));
  return engine_.TitleBoard(doc, title);
}

base::Result<void> BodyEdits::TrashByID(const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, HeldWithoutPathLocked(note));
  // A second call returns here, so the first deletion time stays.
  if (notedoc::DeletedAt(doc) > 0) return base::Ok();
  const vsync::Heads before = vsync::ToHashes(doc.Heads());
  notedoc::Tombstone(doc, base::NowUnixMillis());
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->CommitSince(doc, before, note));
  TAVRY_RETURN_IF_ERROR(st_.deps.docs->Flush(note));
  // Let go only after commit and flush have succeeded; a store error leaves the open note's live
  // document in place.
  engine_.live().DropLiveLocked(note);
  ++st_.commits;
  if (engine_.on_commit) engine_.on_commit(note);
  return base::Ok();
}

}  // namespace tavry::reconcile
