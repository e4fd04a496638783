// The vault-wide task list of the tasks panel, and the two task filters of the query language: a
// note filter (does the note hold tasks of the asked state and date) and a row filter (is this one
// task asked for).
//
//   auto keep = TaskFilterOver(ParseQuery("task:open due:today"), now_ms, lists, in_templates);
//   (*keep)("plans.md");   // an open task of plans.md is due today
//
// The vault supplies every note's parsed tasks (its tasks provider, or the link index's copy), its
// titles, update times and templates folder; these functions hold the logic over that data.
//
// Thread safety: pure functions. Predicates hold their own reference to the task lists and their
// windows, made once, and are meant for one caller.
#ifndef TAVRY_VAULTSEARCH_TASK_FILTER_H_
#define TAVRY_VAULTSEARCH_TASK_FILTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json_writer.h"
#include "tasks/task.h"
#include "vaultsearch/prop_filter.h"
#include "vaultsearch/query.h"

namespace tavry::vaultsearch {

// Every note's tasks in note order, by vault-relative path.
using TaskLists = std::map<std::string, std::vector<tasks::Task>>;
using TaskPredicate = std::function<bool(const tasks::Task&)>;

// The folder daily notes live in when the settings name none.
inline constexpr std::string_view kDefaultDailyNotesFolder = "Daily Notes";

// The time of a note without any date; it sorts after every other.
inline constexpr int64_t kZeroTime = INT64_MIN;

// One note's tasks as the tasks panel receives them. JSON keys, in this order: "relPath", "name",
// "tasks", "open", "done".
struct NoteTaskGroup {
  std::string rel_path;
  std::string name;
  std::vector<tasks::Task> tasks;
  int open = 0;  // unchecked tasks
  int done = 0;  // checked tasks
  friend bool operator==(const NoteTaskGroup&, const NoteTaskGroup&) = default;
};
void WriteJson(base::JsonWriter& w, const NoteTaskGroup& g);

// What the tasks panel needs of the vault besides the task lists.
struct TaskPanelSources {
  std::string daily_notes_folder;                           // "" means kDefaultDailyNotesFolder
  std::unordered_map<std::string, int64_t> updated_ms;      // the note list's update times
  std::function<std::string(std::string_view path)> title;  // the note's title
  std::function<bool(std::string_view path)> in_templates;  // the note lies in the templates folder
  std::function<int64_t(std::string_view path)> note_date;  // file time on disk, or kZeroTime
};

// The tasks panel: one group per note with tasks outside the templates folder, later dates first,
// then by lower-cased name, then by path. Empty when no note has tasks.
std::vector<NoteTaskGroup> TaskGroups(const TaskLists& lists, const TaskPanelSources& src);

// The time a note's group is ordered by: a daily note's day at local midnight, else a positive
// update time, else `note_date` of the path.
int64_t TaskNoteDate(std::string_view daily_notes_folder, std::string_view path, int64_t updated_ms,
                     const std::function<int64_t(std::string_view)>& note_date);

// The note filter of the query's task, due and do operators, or nullopt when it has none.
// `lists` is called once, when there is a filter; `in_templates` tells template notes, which never
// pass.
std::optional<PathPredicate> TaskFilterOver(
    const ParsedQuery& q, int64_t now_ms,
    const std::function<std::shared_ptr<const TaskLists>()>& lists,
    std::function<bool(std::string_view)> in_templates);

// The row filter: a task fits some task value and every window; every task fits a query without
// these operators.
TaskPredicate TaskRowMatcher(const ParsedQuery& q, int64_t now_ms);

}  // namespace tavry::vaultsearch

#endif  // TAVRY_VAULTSEARCH_TASK_FILTER_H_
