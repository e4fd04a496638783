// What this device's interface remembers of a vault: the user's personal saved views
// ('.tavry/savedviews.json') and the navigation state ('.tavry/viewstate.json'), both passing
// through the vault's state sealer. Paths in the view state are kept as note references, so that
// entries follow notes that moved. ViewStore reads and writes both files of one vault.
//
//   TAVRY_ASSIGN_OR_RETURN(SavedView view, CleanSavedView({NewSavedViewID(), " Open tasks ",
//   "task:open"})); TAVRY_RETURN_IF_ERROR(v->views().SetPersonalViews({view}));
//
// Thread safety: any thread; each file is read and written under the vault's settings lock.
#ifndef TAVRY_VAULT_SAVED_VIEWS_H_
#define TAVRY_VAULT_SAVED_VIEWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::vault {

// A named view query kept on this device. JSON keys "id", "name", "query", "shared" (left out
// when false; never true for a personal view).
struct SavedView {
  std::string id;     // 1 to 64 bytes
  std::string name;   // 1 to 120 bytes after trimming
  std::string query;  // at most 1000 bytes after trimming
  bool shared = false;
  friend bool operator==(const SavedView&, const SavedView&) = default;
};
void WriteJson(base::JsonWriter& w, const SavedView& v);

// One place of the navigation history. JSON keys "kind", "rel", "date", "id" (each left out when
// empty) and "scroll".
struct HistoryEntry {
  std::string kind;  // "note" and "folder" name a path; other kinds are kept as written
  std::string rel;
  std::string date;
  std::string id;
  int64_t scroll = 0;  // pixels
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};
void WriteJson(base::JsonWriter& w, const HistoryEntry& e);

// JSON keys "allNotesExpanded", "history" ([] when empty), "historyIndex", and "tasksCollapsed",
// "tasksHideDone", "tasksMine", "tasksByDate" (each left out when empty or false).
struct ViewState {
  bool all_notes_expanded = true;
  std::vector<HistoryEntry> history;
  int64_t history_index = -1;  // -1: no current entry
  std::vector<std::string> tasks_collapsed;
  bool tasks_hide_done = false;
  bool tasks_mine = false;
  bool tasks_by_date = false;
  friend bool operator==(const ViewState&, const ViewState&) = default;
};
void WriteJson(base::JsonWriter& w, const ViewState& s);

// 8 random bytes as 16 lower-case hexadecimal digits.
std::string NewSavedViewID();

// The view with name and query trimmed, or the first failed check: "a saved view needs an id"
// (empty or over 64 bytes), "a saved view needs a name", "the name is too long" (over 120 bytes),
// "the query is too long" (over 1000 bytes).
base::Result<SavedView> CleanSavedView(const SavedView& view);

class Vault;

class ViewStore {
 public:
  // `vault` owns the store and outlives it.
  explicit ViewStore(Vault& vault) : vault_(vault) {}
  ViewStore(const ViewStore&) = delete;
  ViewStore& operator=(const ViewStore&) = delete;

  // The personal saved views, cleaned, in stored order (invalid ones left out); empty when the
  // file is missing or cannot be read.
  std::vector<SavedView> PersonalViews() const;
  // Replaces the personal views: the first view that fails CleanSavedView is reported and nothing
  // is written; of views with one id the first is kept.
  base::Result<void> SetPersonalViews(const std::vector<SavedView>& views);
  // The navigation state, with entries whose note or folder no longer resolves left out; the
  // defaults when the file is missing or cannot be read.
  ViewState CurrentViewState() const;
  base::Result<void> SetViewState(const ViewState& state);

 private:
  Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_SAVED_VIEWS_H_
