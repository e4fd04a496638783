/*
 * Runs a view text in one pass: parse it, pick candidate notes, expand them to tasks if the query
 * asks for tasks, order them, build rows, then group, compute columns and cut out one page.
 * Candidates are small index pairs into the note list, so ordering happens before any row is
 * built. Groups, totals and the graph are made from all rows, which is why paging comes last. The
 * snapshot is shared by the steps and, in a batch, by the runs, and it keeps the front matter once
 * loaded.
 */
#include "views/run.h"

#include <algorithm>
#include <unordered_map>

#include "vaultsearch/query.h"
#include "vaultsearch/task_filter.h"
#include "views/columns.h"
#include "views/filter.h"
#include "views/group.h"
#include "views/order.h"
#include "views/view_spec.h"

namespace tavry::views {
namespace {

bool NeedsTasks(const std::string& sort) {
  return sort == "due" || sort == "do" || sort == "priority" || sort == "tasks";
}

// The notes a run starts from: search hits when the query has search words, else the filtered
// notes of the snapshot.
base::Result<std::vector<NoteAt>> CandidateNotes(ViewVault& vault,
                                                 const vaultsearch::ParsedQuery& query,
                                                 ViewSource& source) {
  if (query.terms.empty()) return FilteredNotes(vault, source, query);
  TAVRY_ASSIGN_OR_RETURN(std::vector<SearchHit> hits, vault.Search(query));
  // The keys are views into source.notes, so that list must stay unchanged while the map is in
  // use.
  std::unordered_map<std::string_view, int64_t> at;
  for (const NoteAt& n : source.notes) at.emplace(n.rel, n.at);
  std::vector<NoteAt> notes;
  for (SearchHit& h : hits) {
    if (h.folder || h.related_only) continue;
    auto it = at.find(h.rel);
    // A hit that the snapshot doesn't hold is kept, with time 0, rather than dropped.
    const int64_t when = it == at.end() ? 0 : it->second;
    notes.push_back({std::move(h.rel), std::move(h.name), when});
  }
  return notes;
}

// For task rows, lists must run parallel to notes, with null for a note that has no task list; for
// note rows it isn't read.
std::vector<ViewCand> Candidates(const std::vector<NoteAt>& notes,
                                 const std::vector<const std::vector<tasks::Task>*>& lists,
                                 const vaultsearch::ParsedQuery& query, bool task_rows,
                                 formula::Moment now) {
  std::vector<ViewCand> cands;
  if (!task_rows) {
    for (size_t i = 0; i < notes.size(); ++i) cands.push_back({uint32_t(i), -1});
    return cands;
  }
  const vaultsearch::TaskPredicate admits = vaultsearch::TaskRowMatcher(query, now.unix_ms);
  for (size_t i = 0; i < notes.size(); ++i) {
    if (lists[i] == nullptr) continue;
    for (size_t t = 0; t < lists[i]->size(); ++t) {
      // t is the index in the note's full list, not among the admitted tasks: with open, done,
      // open the candidates are 0 and 2. RowOf relies on this to find the task again.
      if (admits((*lists[i])[t])) cands.push_back({uint32_t(i), int32_t(t)});
    }
  }
  return cands;
}

// A note row counts its open tasks from the snapshot's lists whether or not the run prepared
// per-note lists, so its count (and the "tasks" field of formulas) never depends on the sort.
ViewRow RowOf(const ViewCand& c, const std::vector<NoteAt>& notes,
              const std::vector<const std::vector<tasks::Task>*>& lists, const TaskLists& all) {
  const NoteAt& note = notes[c.note];
  ViewRow row;
  row.rel_path = note.rel;
  row.name = note.name;
  row.folder = std::string(FolderOf(note.rel));
  row.updated = note.at;
  const std::vector<tasks::Task>* list = nullptr;
  if (!lists.empty()) {
    list = lists[c.note];
  } else if (auto it = all.find(note.rel); it != all.end()) {
    list = &it->second;
  }
  if (c.task >= 0) {
    // The list can't be null here, since Candidates makes task candidates only from lists that
    // exist.
    row.task = (*list)[size_t(c.task)];
    row.ordinal = c.task;
  } else {
    row.open_tasks = OpenTasks(list);
  }
  return row;
}

// Looks at the whole snapshot, not the filtered notes: "folder-empty" means that no note at all
// lies under the named folders, "no-match" that the other conditions left nothing, or that no
// folder was named.
std::string WhyEmpty(const std::vector<NoteAt>& all, const vaultsearch::ParsedQuery& query) {
  if (query.in.empty()) return "no-match";
  for (const NoteAt& n : all) {
    if (vaultsearch::UnderAny(n.rel, query.in)) return "no-match";
  }
  return "folder-empty";
}

// The page must not be negative, as it is cast to size_t; RunViewOn passes the clamped one. With
// 120 rows, page 2 covers 100 to 120 and has no more, while page 5 starts at min(250, 120) and is
// empty. Board, calendar and graph put every row on page 0.
void Paginate(ViewResult& out, std::vector<ViewRow> rows, int page) {
  const bool whole = out.shape == "board" || out.shape == "calendar" || out.shape == "graph";
  const size_t total = rows.size();
  const size_t size = whole ? std::max<size_t>(total, 1) : kPageSize;
  const size_t from = std::min<size_t>(size * size_t(page), total);
  const size_t to = std::min(from + size, total);
  out.more = to < total;
  out.rows.assign(std::make_move_iterator(rows.begin() + from),
                  std::make_move_iterator(rows.begin() + to));
}

}  // namespace

// Loads on the first call and keeps the map in the source, so later runs on the same source reuse
// it. Without a loader the map is empty.
const PropsMap& ViewSource::Props() {
  if (!props_) props_ = props_fn ? props_fn() : PropsMap{};
  return *props_;
}

// Expects a fresh `out`, because several fields are set only under a condition and would keep old
// values. The fields that describe the view are filled before the search, so they're there even
// when it fails.
base::Result<void> RunViewOn(ViewVault& vault, std::string_view text, int page, ViewSource& source,
                             ViewResult& out) {
  const ParsedView parsed = ParseView(text);
  ViewSpec spec = parsed.spec;
  const vaultsearch::ParsedQuery query = vaultsearch::ParseQuery(parsed.query);
  const bool task_rows = !query.tasks.empty() || query.due || query.planned;
  out.task_rows = task_rows;
  out.shape = spec.shape;
  // Reports the sort as asked for; the "updated" default is applied further down and so stays out
  // of the result.
  out.sort = spec.sort == "prop" ? "prop:" + spec.sort_prop : spec.sort;
  out.reverse = spec.reverse;
  out.page = std::max(page, 0);
  // Note rows can't be grouped by note or status. This has to precede the next two steps: no
  // statuses are reported for note rows, and a board of notes with "group:status" falls back to
  // "folder".
  if (!task_rows && (spec.group == "note" || spec.group == "status")) spec.group.clear();
  if (spec.group == "status") out.statuses = spec.columns;
  if (spec.shape == "board" && spec.group.empty()) spec.group = task_rows ? "priority" : "folder";
  out.group_by = spec.group == "prop" ? "prop:" + spec.group_prop : spec.group;

  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteAt> notes, CandidateNotes(vault, query, source));
  // With search words and no sort asked for, the spec stays unsorted so that the hits keep their
  // order.
  if (query.terms.empty() && spec.sort.empty()) spec.sort = "updated";

  // The pointers lead into source.lists, which must not change until the rows are built.
  std::vector<const std::vector<tasks::Task>*> lists;
  if (task_rows || NeedsTasks(spec.sort)) {
    lists.reserve(notes.size());
    for (const NoteAt& n : notes) {
      auto it = source.lists.find(n.rel);
      lists.push_back(it == source.lists.end() ? nullptr : &it->second);
    }
  }
  const std::vector<ViewCand> cands = Candidates(notes, lists, query, task_rows, source.now);

  const bool table_formulas = spec.shape == "table" && !spec.formulas.empty();
  // Props is called only if a sort, a group or a table formula reads properties, so other views
  // don't cause the load.
  const PropsMap* props =
      spec.sort == "prop" || spec.group == "prop" || table_formulas ? &source.Props() : nullptr;
  const OrderInput order{&notes, lists.empty() ? nullptr : &lists, props};
  std::vector<ViewRow> rows;
  for (const ViewCand& c : OrderViewCands(cands, order, spec)) {
    rows.push_back(RowOf(c, notes, lists, source.lists));
  }

  if (!spec.group.empty()) {
    const GroupInput in{&source.lists, source.now, props};
    out.groups = GroupViewRows(rows, in, spec);
  }
  if (spec.shape == "table" && (!spec.formulas.empty() || !spec.total.empty())) {
    ColumnsResult c = ComputeColumns(rows, source.now, props, spec);
    out.columns = std::move(c.columns);
    out.totals = std::move(c.totals);
  }
  // Counted after the view's limit but before paging.
  out.total = int(rows.size());
  if (rows.empty()) out.empty = WhyEmpty(source.notes, query);
  // Has to read the rows before Paginate moves them away.
  if (spec.shape == "graph") {
    std::vector<vault::ViewRow> notes_of_rows;
    for (const ViewRow& r : rows) notes_of_rows.push_back({r.rel_path, r.name});
    out.graph = vault.ViewGraph(notes_of_rows);
  }
  Paginate(out, std::move(rows), out.page);
  return base::Ok();
}

std::pair<ViewResult, std::optional<base::Error>> RunView(ViewVault& vault, std::string_view text,
                                                          int page) {
  ViewSource source = vault.Snapshot();
  ViewResult out;
  base::Result<void> r = RunViewOn(vault, text, page, source, out);
  if (!r.ok()) return {std::move(out), r.error()};
  return {std::move(out), std::nullopt};
}

// A failing ask doesn't stop the ones after it, and answers keep the order of the asks.
std::vector<ViewAnswer> RunViews(ViewVault& vault, const std::vector<ViewAsk>& asks) {
  ViewSource source = vault.Snapshot();
  std::vector<ViewAnswer> answers;
  for (const ViewAsk& ask : asks) {
    ViewAnswer a;
    base::Result<void> r = RunViewOn(vault, ask.query, ask.page, source, a.result);
    if (!r.ok()) a.error = r.error().Text();
    answers.push_back(std::move(a));
  }
  return answers;
}

}  // namespace tavry::views
