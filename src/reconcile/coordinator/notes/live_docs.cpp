// The editor's pushes through the coordinator: the note's editor turn around the engine's push,
// and the caret reported once what the user sees is what was stored.
#include "reconcile/coordinator/notes/live_docs.h"

#include "reconcile/coordinator/context.h"

namespace tavry::reconcile {

// Runs an editor's push while the turn of the note behind the handle is held, and reports the
// caret when the push left the text as sent. PushEdit and PushEditAt both go through PushInTurn,
// which looks up the note and wraps the engine's push in its turn, while PushEditInTurn goes
// straight to the engine for a caller already inside that turn. The other methods hand their
// arguments to the engine, which keeps the documents behind the handles; the hook in presence_ is
// the one piece of state kept here.
base::Result<Pushed> LiveDocs::PushInTurn(const std::string& handle, std::string_view base,
                                          std::string_view text, int64_t anchor, int64_t head) {
  // Borrows the arguments by reference, so it may run only while this call is under way.
  auto push = [&] { return cx_.engine->live().PushEdit(handle, base, text, anchor, head); };
  // A virtual handle has no note yet: there is no one else's turn to wait for.
  if (auto note = cx_.engine->live().NoteForHandle(handle); note && *note != vsync::NoteID{}) {
    return cx_.provs.InTurn(*note, push);
  }
  // An unknown handle ends up here too, as NoteForHandle gives nothing for it, and the engine's
  // push decides the answer.
  return push();
}

base::Result<Pushed> LiveDocs::PushEdit(const std::string& handle, std::string_view base,
                                        std::string_view text) {
  // There is no caret to carry, so both offsets are -1, which no code-point offset can be.
  return PushInTurn(handle, base, text, -1, -1);
}

base::Result<Pushed> LiveDocs::PushEditAt(const std::string& handle, std::string_view base,
                                          std::string_view text, int64_t anchor, int64_t head) {
  TAVRY_ASSIGN_OR_RETURN(Pushed pushed, PushInTurn(handle, base, text, anchor, head));
  // The offsets count in the text the editor sent. In "# Plan\nstep one\n" a caret at the end is 7
  // + 9 = 16; if a merge added words above it, 16 would point elsewhere, so a changed text reports
  // nothing from here.
  if (!pushed.changed) {
    // Looked up after the push, so a handle that was virtual when it began is reported if it has a
    // note by now.
    if (auto note = cx_.engine->live().NoteForHandle(handle); note && *note != vsync::NoteID{}) {
      presence_(anchor, head, pushed.version, *note);
    }
  }
  return pushed;
}

base::Result<Opened> LiveDocs::OpenDoc(const std::string& rel) {
  return cx_.engine->live().OpenDoc(rel);
}

base::Result<Opened> LiveDocs::OpenDocOrGhost(const std::string& rel, std::string_view text) {
  return cx_.engine->live().OpenDocOrGhost(rel, text);
}

base::Result<Opened> LiveDocs::OpenDocOrGhostWithHead(const std::string& rel, std::string_view text,
                                                      std::string_view head) {
  return cx_.engine->live().OpenDocOrGhostWithHead(rel, text, head);
}

base::Result<Opened> LiveDocs::ReopenDoc(const std::string& rel, std::string_view shown) {
  return cx_.engine->live().ReopenDoc(rel, shown);
}

base::Result<Opened> LiveDocs::OpenDocByID(const vsync::NoteID& note) {
  return cx_.engine->live().OpenDocByID(note);
}

base::Result<Opened> LiveDocs::ReopenDocByID(std::string_view shown, const vsync::NoteID& note) {
  return cx_.engine->live().ReopenDocByID(shown, note);
}

void LiveDocs::CloseDoc(const std::string& handle) { cx_.engine->live().CloseDoc(handle); }

void LiveDocs::FlushProjections() { cx_.engine->live().FlushProjections(); }

base::Result<CanvasDoc> LiveDocs::OpenCanvas(const std::string& rel) {
  return cx_.engine->live().OpenCanvas(rel);
}

base::Result<CanvasDoc> LiveDocs::OpenCanvasByID(const vsync::NoteID& note) {
  return cx_.engine->live().OpenCanvasByID(note);
}

base::Result<CanvasResult> LiveDocs::PushCanvasOps(const std::string& handle, std::string_view base,
                                                   const std::vector<canvas::Op>& ops) {
  return cx_.engine->live().PushCanvasOps(handle, base, ops);
}

base::Result<CanvasDoc> LiveDocs::ReadCanvas(const std::string& handle) {
  return cx_.engine->live().ReadCanvas(handle);
}

void LiveDocs::SetWritesBodyless(bool on) { cx_.engine->SetWritesBodyless(on); }

std::optional<vsync::NoteID> LiveDocs::NoteForHandle(const std::string& handle) const {
  return cx_.engine->live().NoteForHandle(handle);
}

std::optional<std::string> LiveDocs::LiveBody(const vsync::NoteID& note) const {
  return cx_.engine->live().LiveBody(note);
}

base::Result<Pushed> LiveDocs::PushEditInTurn(const std::string& handle, std::string_view base,
                                              std::string_view text) {
  return cx_.engine->live().PushEdit(handle, base, text);
}

}  // namespace tavry::reconcile
