// The per-note view state of this device, by path: folds kept as cursors that follow the body,
// the caret, the scroll position and a whiteboard's pan and zoom. They are this device's own,
// never synced, written at most once a second and at close. A path with no note stores nothing
// and loads zeros.
//
//   vault.view_state().SaveCaret("Plan.md", 4, 9);
//   auto [anchor, head] = vault.view_state().LoadCaret("Plan.md");
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_RECORDS_EDITOR_VIEW_STATE_H_
#define TAVRY_RECONCILE_COORDINATOR_RECORDS_EDITOR_VIEW_STATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.h"
#include "reconcile/viewstate/view_state.h"

namespace tavry::reconcile {

struct VaultContext;

class EditorViewState {
 public:
  // Loads what the last opening saved. `cx` outlives the facet.
  explicit EditorViewState(VaultContext& cx);
  EditorViewState(const EditorViewState&) = delete;
  EditorViewState& operator=(const EditorViewState&) = delete;

  // Folds, selections, scroll and seen marks of this device, by note.
  FoldState& views() { return *views_; }

  // Folds as body offsets, kept as cursors that follow the text; an empty list clears them.
  base::Result<void> SaveFolds(const std::string& rel, const std::vector<int64_t>& offsets);
  base::Result<std::vector<int64_t>> LoadFolds(const std::string& rel);
  base::Result<void> SaveCaret(const std::string& rel, int64_t anchor, int64_t head);
  std::pair<int64_t, int64_t> LoadCaret(const std::string& rel);
  base::Result<void> SaveScroll(const std::string& rel, int64_t position);
  int64_t LoadScroll(const std::string& rel);
  // The non-zero scroll positions by each note's current path.
  std::map<std::string, int64_t> NoteScrolls();
  // A whiteboard's pan and zoom.
  base::Result<void> SaveView(const std::string& rel, double pan_x, double pan_y, double zoom);
  std::tuple<double, double, double> LoadView(const std::string& rel);

 private:
  VaultContext& cx_;
  std::unique_ptr<FoldState> views_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RECORDS_EDITOR_VIEW_STATE_H_
