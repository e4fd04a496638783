// The per-note view state by path: folds kept as cursors into the body, the caret, the scroll
// position and a whiteboard's view. A path with no note stores nothing and loads zeros.
#include "reconcile/coordinator/records/editor_view_state.h"

#include "reconcile/coordinator/context.h"

namespace tavry::reconcile {

// The timer callback keeps a reference to `cx`, and the seal is passed as a raw pointer, so the
// context must outlive this object.
EditorViewState::EditorViewState(VaultContext& cx)
    : cx_(cx),
      views_(FoldState::Load(
          cx.cfg_dir, cx.seal.get(),
          [&cx](auto delay, std::function<void()> fn) { cx.timers.Start(delay, std::move(fn)); })) {
}

base::Result<void> EditorViewState::SaveFolds(const std::string& rel,
                                              const std::vector<int64_t>& offsets) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return base::Ok();
  // Clearing needs no cursors, so it skips both the checkpoint and the lookup in the live
  // document.
  if (offsets.empty()) return views_->SetFolds(*note, {});
  // The offsets are the editor's view of the body: an edit still waiting on disk comes first.
  cx_.engine->absorbing().Checkpoint(*note);
  // On failure the error returns here, before SetFolds, and the folds stored earlier stay as they
  // were.
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> cursors,
                         cx_.engine->live().BodyCursors(offsets, *note));
  return views_->SetFolds(*note, std::move(cursors));
}

// Cursors are turned back into offsets on each load, against the note as it is then, so the
// numbers may differ from those saved.
base::Result<std::vector<int64_t>> EditorViewState::LoadFolds(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::vector<int64_t>{};
  std::vector<std::string> cursors = views_->Folds(*note);
  if (cursors.empty()) return std::vector<int64_t>{};
  return cx_.engine->live().FoldOffsets(cursors, *note);
}

// Anchor and head are stored as plain numbers, not cursors as folds are, so no checkpoint is
// needed and later edits do not shift them.
base::Result<void> EditorViewState::SaveCaret(const std::string& rel, int64_t anchor,
                                              int64_t head) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return base::Ok();
  return views_->SetCaret(*note, anchor, head);
}

std::pair<int64_t, int64_t> EditorViewState::LoadCaret(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  // The same answer as a caret saved at the very start; callers cannot tell the two apart.
  if (!note) return {0, 0};
  return views_->Caret(*note);
}

base::Result<void> EditorViewState::SaveScroll(const std::string& rel, int64_t position) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return base::Ok();
  return views_->SetScroll(*note, position);
}

int64_t EditorViewState::LoadScroll(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  return note ? views_->Scroll(*note) : 0;
}

// Positions are stored by note id and given out under the path the index has now, so a renamed
// note appears under its new name and one the index no longer knows is left out.
std::map<std::string, int64_t> EditorViewState::NoteScrolls() {
  std::map<std::string, int64_t> out;
  for (const auto& [note, position] : views_->ScrollsByID()) {
    // Zero is what LoadScroll returns for a path with no note, so leaving it out loses nothing.
    if (position == 0) continue;
    if (auto rel = cx_.index.PathForID(note)) out[*rel] = position;
  }
  return out;
}

base::Result<void> EditorViewState::SaveView(const std::string& rel, double pan_x, double pan_y,
                                             double zoom) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return base::Ok();
  return views_->SetView(*note, pan_x, pan_y, zoom);
}

std::tuple<double, double, double> EditorViewState::LoadView(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  // A zoom of 0 here means there is no note at the path, so the caller has to handle it before
  // scaling by it.
  if (!note) return {0, 0, 0};
  return views_->View(*note);
}

}  // namespace tavry::reconcile
