/*
 * Turns parsed task lists into the panel's ordered groups and compiles a query's task, due and do
 * operators into predicates. Grouping gives a note one date, from its daily-note name, its update
 * time or a callback, and sorts on it. Both predicates resolve their date windows against `now_ms`
 * when built, so a predicate kept past midnight still answers for the day it was made. Fits
 * decides the task state for both, but the note filter and the row filter combine states
 * differently.
 */
#include "vaultsearch/task_filter.h"

#include <algorithm>

#include "base/path.h"
#include "base/time_layout.h"
#include "base/unicode_class.h"
#include "tasks/json.h"
#include "vaultsearch/internal/text.h"

namespace tavry::vaultsearch {
namespace {

std::optional<DueWindow> WindowOf(const std::optional<DueFilter>& f, int64_t now_ms) {
  if (!f) return std::nullopt;
  return f->At(now_ms);
}

// Any state other than "done" and "open" accepts every task, so "any" merely asks that a note has
// a task at all.
bool Fits(const std::string& state, const tasks::Task& t) {
  if (state == "done") return t.checked;
  if (state == "open") return !t.checked;
  return true;
}

// Local midnight of a daily note's day (its name is YYYY-MM-DD.md), or nullopt.
std::optional<int64_t> DailyNoteDay(std::string_view folder, std::string_view path) {
  if (base::DirPath(path) != folder) return std::nullopt;
  std::string name = base::BasePath(path);
  // Ten characters of date plus three of ".md" make 13; the length test also guarantees that the
  // substr below covers exactly the date.
  if (name.size() != 13 || !name.ends_with(".md")) return std::nullopt;
  base::Result<int64_t> day =
      base::ParseTime(base::kDateOnly, std::string_view(name).substr(0, 10), base::Zone::kLocal);
  // A well-shaped name that is no real day, such as 2024-02-30.md, ends here and the note is dated
  // like an ordinary one.
  if (!day.ok()) return std::nullopt;
  return *day;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const NoteTaskGroup& g) {
  w.BeginObject();
  w.Field("relPath", g.rel_path).Field("name", g.name).Field("tasks", g.tasks);
  w.Field("open", g.open).Field("done", g.done);
  w.EndObject();
}

int64_t TaskNoteDate(std::string_view daily_notes_folder, std::string_view path, int64_t updated_ms,
                     const std::function<int64_t(std::string_view)>& note_date) {
  if (std::optional<int64_t> day = DailyNoteDay(daily_notes_folder, path)) return *day;
  if (updated_ms > 0) return updated_ms;
  return note_date ? note_date(path) : kZeroTime;
}

std::vector<NoteTaskGroup> TaskGroups(const TaskLists& lists, const TaskPanelSources& src) {
  std::string_view daily =
      src.daily_notes_folder.empty() ? kDefaultDailyNotesFolder : src.daily_notes_folder;
  struct Dated {
    NoteTaskGroup group;
    int64_t date;
    std::string lower_name;
  };
  std::vector<Dated> dated;
  for (const auto& [path, list] : lists) {
    if (list.empty() || (src.in_templates && src.in_templates(path))) continue;
    Dated d;
    d.group.rel_path = path;
    d.group.name = src.title ? src.title(path) : "";
    d.group.tasks = list;
    // The conditional yields a reference to one of the two counters, so open + done equals the
    // number of tasks.
    for (const tasks::Task& t : list) ++(t.checked ? d.group.done : d.group.open);
    auto updated = src.updated_ms.find(path);
    d.date = TaskNoteDate(daily, path, updated == src.updated_ms.end() ? 0 : updated->second,
                          src.note_date);
    d.lower_name = base::ToLower(d.group.name);
    dated.push_back(std::move(d));
  }
  // Paths are unique map keys, so the last comparison leaves no ties and the order is the same on
  // every run, although std::sort is not stable.
  std::sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
    if (a.date != b.date) return a.date > b.date;
    if (a.lower_name != b.lower_name) return a.lower_name < b.lower_name;
    return a.group.rel_path < b.group.rel_path;
  });
  std::vector<NoteTaskGroup> out;
  out.reserve(dated.size());
  for (Dated& d : dated) out.push_back(std::move(d.group));
  return out;
}

std::optional<PathPredicate> TaskFilterOver(
    const ParsedQuery& q, int64_t now_ms,
    const std::function<std::shared_ptr<const TaskLists>()>& lists,
    std::function<bool(std::string_view)> in_templates) {
  if (q.tasks.empty() && !q.due && !q.planned) return std::nullopt;
  std::shared_ptr<const TaskLists> all = lists();
  return
      [all, states = q.tasks, due = WindowOf(q.due, now_ms), planned = WindowOf(q.planned, now_ms),
       in_templates = std::move(in_templates)](std::string_view path) {
        // A null list pointer makes the filter reject every note instead of failing.
        if (!all) return false;
        auto it = all->find(std::string(path));
        if (it == all->end() || it->second.empty() || (in_templates && in_templates(path)))
          return false;
        const std::vector<tasks::Task>& list = it->second;
        // States are joined by AND across the note, and different tasks may meet them: "task:open
        // task:done" keeps a note with one unchecked and one checked task.
        for (const std::string& state : states) {
          if (std::none_of(list.begin(), list.end(),
                           [&](const tasks::Task& t) { return Fits(state, t); }))
            return false;
        }
        // A missing window admits the note. Otherwise one admitted task is enough, and the due and
        // planned windows may be met by different tasks.
        auto admitted = [&](const std::optional<DueWindow>& w) {
          return !w || std::any_of(list.begin(), list.end(),
                                   [&](const tasks::Task& t) { return w->Admits(t); });
        };
        return admitted(due) && admitted(planned);
      };
}

TaskPredicate TaskRowMatcher(const ParsedQuery& q, int64_t now_ms) {
  return [states = q.tasks, due = WindowOf(q.due, now_ms),
          planned = WindowOf(q.planned, now_ms)](const tasks::Task& t) {
    // States are joined by OR here, since one task cannot be both open and done; "task:open
    // task:done" therefore lets both kinds of row through.
    if (!states.empty() && std::none_of(states.begin(), states.end(),
                                        [&](const std::string& s) { return Fits(s, t); })) {
      return false;
    }
    return (!due || due->Admits(t)) && (!planned || planned->Admits(t));
  };
}

}  // namespace tavry::vaultsearch
