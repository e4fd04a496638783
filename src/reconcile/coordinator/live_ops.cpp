// The editor's pushes through the coordinator: the note's editor turn around the engine's push,
// and the caret reported once what the user sees is what was stored.
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

base::Result<Pushed> Coordinator::PushEdit(const std::string& handle, std::string_view base,
                                           std::string_view text) {
  // A virtual handle has no note yet: there is no one else's turn to wait for.
  if (auto note = cx_->engine->NoteForHandle(handle); note && *note != vsync::NoteID{}) {
    // The engine's push runs inside the note's turn, and its result is passed back unchanged,
    // errors included. PushEditInTurn makes the same push without taking the turn.
    return cx_->provs.InTurn(*note, [&] { return cx_->engine->PushEdit(handle, base, text); });
  }
  return cx_->engine->PushEdit(handle, base, text);
}

base::Result<Pushed> Coordinator::PushEditAt(const std::string& handle, std::string_view base,
                                             std::string_view text, int64_t anchor, int64_t head) {
  // A failed push returns here, so no caret is reported for text that was not stored.
  TAVRY_ASSIGN_OR_RETURN(Pushed pushed, PushEdit(handle, base, text));
  // The anchor and head are offsets into the text the editor sent. When the push came back
  // changed, the stored text differs from what is on the screen and the same offsets could point
  // elsewhere, so nothing is reported.
  if (!pushed.changed) {
    // Looked up after the push, so a handle that gained its note during it is reported under that
    // note. A handle that still has none is left out.
    if (auto note = cx_->engine->NoteForHandle(handle); note && *note != vsync::NoteID{}) {
      presence_(anchor, head, pushed.version, *note);
    }
  }
  return pushed;
}

base::Result<Opened> Coordinator::OpenDoc(const std::string& rel) {
  return cx_->engine->OpenDoc(rel);
}

base::Result<Opened> Coordinator::OpenDocOrGhost(const std::string& rel, std::string_view text) {
  return cx_->engine->OpenDocOrGhost(rel, text);
}

base::Result<Opened> Coordinator::OpenDocOrGhostWithHead(const std::string& rel,
                                                         std::string_view text,
                                                         std::string_view head) {
  return cx_->engine->OpenDocOrGhostWithHead(rel, text, head);
}

base::Result<Opened> Coordinator::ReopenDoc(const std::string& rel, std::string_view shown) {
  return cx_->engine->ReopenDoc(rel, shown);
}

void Coordinator::CloseDoc(const std::string& handle) { cx_->engine->CloseDoc(handle); }

void Coordinator::FlushProjections() { cx_->engine->FlushProjections(); }

base::Result<CanvasDoc> Coordinator::OpenCanvas(const std::string& rel) {
  return cx_->engine->OpenCanvas(rel);
}

base::Result<CanvasDoc> Coordinator::OpenCanvasByID(const vsync::NoteID& note) {
  return cx_->engine->OpenCanvasByID(note);
}

base::Result<CanvasResult> Coordinator::PushCanvasOps(const std::string& handle,
                                                      std::string_view base,
                                                      const std::vector<canvas::Op>& ops) {
  // Goes straight to the engine: unlike PushEdit, a canvas push takes no editor turn here.
  return cx_->engine->PushCanvasOps(handle, base, ops);
}

base::Result<CanvasDoc> Coordinator::ReadCanvas(const std::string& handle) {
  return cx_->engine->ReadCanvas(handle);
}

void Coordinator::SetWritesBodyless(bool on) { cx_->engine->SetWritesBodyless(on); }

// An empty result and a zero ID are different answers: a virtual handle can give the zero ID, so
// callers that need a real note test for both, as the pushes above do.
std::optional<vsync::NoteID> Coordinator::NoteForHandle(const std::string& handle) const {
  return cx_->engine->NoteForHandle(handle);
}

std::optional<std::string> Coordinator::LiveBody(const vsync::NoteID& note) const {
  return cx_->engine->LiveBody(note);
}

// Takes no turn itself, so the caller must already be in the note's turn for the push to keep its
// place among other edits of that note.
base::Result<Pushed> Coordinator::PushEditInTurn(const std::string& handle, std::string_view base,
                                                 std::string_view text) {
  return cx_->engine->PushEdit(handle, base, text);
}

}  // namespace tavry::reconcile
