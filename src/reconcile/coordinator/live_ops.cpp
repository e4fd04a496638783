// The editor's pushes through the coordinator: the note's editor turn around the engine's push,
// and the caret reported once what the user sees is what was stored.
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

base::Result<Pushed> Coordinator::PushEdit(const std::string& handle, std::string_view base,
                                           std::string_view text) {
  // A virtual handle has no note yet: there is no one else's turn to wait for.
  if (auto note = engine_->NoteForHandle(handle); note && *note != vsync::NoteID{}) {
    return provs_.InTurn(*note, [&] { return engine_->PushEdit(handle, base, text); });
  }
  return engine_->PushEdit(handle, base, text);
}

base::Result<Pushed> Coordinator::PushEditAt(const std::string& handle, std::string_view base,
                                             std::string_view text, int64_t anchor, int64_t head) {
  TAVRY_ASSIGN_OR_RETURN(Pushed pushed, PushEdit(handle, base, text));
  if (!pushed.changed) {
    if (auto note = engine_->NoteForHandle(handle); note && *note != vsync::NoteID{}) {
      presence_(anchor, head, pushed.version, *note);
    }
  }
  return pushed;
}

}  // namespace tavry::reconcile
