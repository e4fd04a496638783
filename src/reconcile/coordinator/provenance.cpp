// Changes made on an agent's behalf, marked with the agent's client and run: the note's editor
// turn held around the write, so that no typed text lands between an agent's read and its write
// and no keystroke is signed as the agent's.
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

base::Result<void> Coordinator::WithProvenanceAt(const std::string& rel,
                                                 const std::function<base::Result<void>()>& fn,
                                                 const vsync::Provenance& prov) {
  std::optional<vsync::NoteID> note = index_.IDForPath(rel);
  if (prov.IsZero() || !note) return fn();
  std::shared_ptr<std::mutex> turn = EditorTurn(*note);
  std::lock_guard lock(*turn);
  if (signer_ == nullptr) return fn();
  signer_->SetNoteProvenance(*note, prov);
  base::Result<void> done = fn();
  signer_->SetNoteProvenance(*note, {});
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
