// Changes made on an agent's behalf, marked with the agent's client and run: the note's editor
// turn held around the write, so that no typed text lands between an agent's read and its write
// and no keystroke is signed as the agent's.
#include <utility>

#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {
namespace {

// The editor turn this thread holds inside WithProvenanceAt: a property written there must not
// wait on the turn its own caller holds.
thread_local const std::mutex* held_turn = nullptr;

}  // namespace

base::Result<bool> Coordinator::InEditorTurn(const vsync::NoteID& note,
                                             const std::function<base::Result<bool>()>& fn) {
  std::shared_ptr<std::mutex> turn = EditorTurn(note);
  if (held_turn == turn.get()) return fn();
  std::lock_guard lock(*turn);
  return fn();
}

base::Result<void> Coordinator::WithProvenanceAt(const std::string& rel,
                                                 const std::function<base::Result<void>()>& fn,
                                                 const vsync::Provenance& prov) {
  std::optional<vsync::NoteID> note = index_.IDForPath(rel);
  if (prov.IsZero() || !note) return fn();
  std::shared_ptr<std::mutex> turn = EditorTurn(*note);
  std::lock_guard lock(*turn);
  const std::mutex* outer = std::exchange(held_turn, turn.get());
  base::Result<void> done = base::Ok();
  if (signer_ == nullptr) {
    done = fn();
  } else {
    signer_->SetNoteProvenance(*note, prov);
    done = fn();
    signer_->SetNoteProvenance(*note, {});
  }
  held_turn = outer;
  return done;
}

base::Result<void> Coordinator::WithProvenanceCreating(
    const vsync::Provenance& prov, const std::function<base::Result<void>()>& fn) {
  if (prov.IsZero()) return fn();
  std::lock_guard lock(creating_mu_);
  if (signer_ == nullptr) return fn();
  signer_->SetProvenance(prov);
  base::Result<void> done = fn();
  signer_->SetProvenance({});
  return done;
}

}  // namespace tavry::reconcile
