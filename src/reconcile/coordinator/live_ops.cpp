// The editor's pushes through the coordinator: the note's editor turn around the engine's push,
// and the caret reported once what the user sees is what was stored.
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

std::shared_ptr<std::mutex> Coordinator::EditorTurn(const vsync::NoteID& note) {
  std::lock_guard guard(turns_mu_);
  std::shared_ptr<std::mutex>& turn = turns_[note];
  if (!turn) turn = std::make_shared<std::mutex>();
  return turn;
}

base::Result<Pushed> Coordinator::PushEdit(const std::string& handle, std::string_view base,
                                           std::string_view text) {
  std::shared_ptr<std::mutex> turn;
  // A virtual handle has no note yet: there is no one else's turn to wait for.
  if (auto note = engine_->NoteForHandle(handle); note && *note != vsync::NoteID{}) {
    turn = EditorTurn(*note);
  }
  std::unique_lock lock = turn ? std::unique_lock(*turn) : std::unique_lock<std::mutex>();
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
