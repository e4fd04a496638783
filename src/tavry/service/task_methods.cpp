// Edits of single tasks from the task list, and carrying open tasks of earlier daily notes into
// the daily note of a date.
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "tasks/json.h"
#include "tavry/config/feature_marks.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"

namespace tavry {

namespace {

using appshell::Json;

// Returned by the methods that change tasks while the runtime has no coordinator yet.
// CarryCandidates answers null in that case instead.
const base::Error ErrStillOpening =
    base::Error::New("the vault is still opening; try again in a moment");

// The most tasks one carry takes: far more than a daily note holds, few enough to bound the
// work.
constexpr size_t kMaxCarried = 10'000;

// The call's engine with the note path, the task's ordinal and the text the page saw.
struct TaskTarget {
  std::shared_ptr<reconcile::Coordinator> c;
  std::string rel;
  int64_t ordinal = 0;
  // Sent along with the ordinal, because a position alone could point at another task once the
  // note has changed.
  std::string text;
};

// Reads the three arguments that all single-task edits share; their own start at index 3. The
// coordinator is checked last, so a bad argument is reported even while the vault is opening.
base::Result<TaskTarget> TaskArgs(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t ordinal, IntArg(m.args, 1, -1));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 2));
  auto c = rt->Coordinator();
  if (c == nullptr) return ErrStillOpening;
  return TaskTarget{std::move(c), std::move(rel), ordinal, std::move(text)};
}

base::Result<Json> SetTaskChecked(const MethodCall& m) {
  // Marked before the arguments are read, so a call that is then refused counts as well.
  MarkUsed("tasks");
  TAVRY_ASSIGN_OR_RETURN(TaskTarget t, TaskArgs(m));
  TAVRY_ASSIGN_OR_RETURN(const bool checked, BoolArg(m.args, 3));
  TAVRY_RETURN_IF_ERROR(t.c->edits().SetTaskChecked(t.rel, t.ordinal, t.text, checked));
  return Json();
}

base::Result<Json> SetTaskText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(TaskTarget t, TaskArgs(m));
  TAVRY_ASSIGN_OR_RETURN(std::string new_text, TextArg(m.args, 3));
  TAVRY_RETURN_IF_ERROR(t.c->edits().SetTaskText(t.rel, t.ordinal, t.text, new_text));
  return Json();
}

// Key and value are passed on as plain text; this method doesn't check which keys exist.
base::Result<Json> SetTaskAttr(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(TaskTarget t, TaskArgs(m));
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 3));
  TAVRY_ASSIGN_OR_RETURN(std::string value, TextArg(m.args, 4));
  TAVRY_RETURN_IF_ERROR(t.c->edits().SetTaskAttr(t.rel, t.ordinal, t.text, key, value));
  return Json();
}

// "Daily Notes/2026-12-18.md" -> "2026-12-18".
std::string DateOf(std::string rel) {
  while (rel.ends_with('/')) rel.pop_back();
  // In "Daily Notes/2026-12-18.md" the last slash is at index 11, so 12 characters go and
  // "2026-12-18.md" is left; cutting ".md" takes its 13 characters to 10. A name without a slash
  // or ".md" passes through unchanged.
  if (size_t slash = rel.rfind('/'); slash != std::string::npos) rel.erase(0, slash + 1);
  if (rel.ends_with(".md")) rel.resize(rel.size() - 3);
  return rel;
}

base::Result<Json> CarryCandidates(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string date, TextArg(m.args, 0));
  auto c = rt->Coordinator();
  // Null means the answer isn't known yet, unlike the empty array, which means there is nothing to
  // carry.
  if (c == nullptr) return Json();
  const std::vector<std::string> paths = rt->v->daily().EarlierDailyNotesWithOpenTasks(date);
  const auto carryable = c->edits().Carryable(paths);
  Json out = Json::array();
  // Walks the paths, not the lookup result, so the notes keep the order the daily notes gave them
  // in. Notes with no task to carry are left out.
  for (const std::string& rel : paths) {
    auto it = carryable.find(rel);
    if (it == carryable.end() || it->second.empty()) continue;
    TAVRY_ASSIGN_OR_RETURN(Json tasks, PageJson(it->second));
    out.push_back(Json{{"rel", rel}, {"date", DateOf(rel)}, {"tasks", std::move(tasks)}});
  }
  return out;
}

base::Result<std::vector<reconcile::CarryRef>> CarryRefsArg(const MethodCall& m,
                                                            const RuntimePtr& rt) {
  // The length is checked before anything is reserved or parsed: 10,000 tasks are taken, 10,001
  // are refused as a whole.
  if (m.args.size() < 2 || !m.args[1].is_array() || m.args[1].size() > kMaxCarried) {
    return base::Error::New("argument 2 is not a list of tasks");
  }
  std::vector<reconcile::CarryRef> refs;
  refs.reserve(m.args[1].size());
  for (const Json& r : m.args[1]) {
    // Lays the object's fields out as a list so the positional argument readers can be used on
    // them. A missing field, or an element that is no object, gives null in that place.
    const Json one = Json::array({r.is_object() ? r.value("rel", Json()) : Json(),
                                  r.is_object() ? r.value("ordinal", Json()) : Json(),
                                  r.is_object() ? r.value("text", Json()) : Json(),
                                  r.is_object() ? r.value("block", Json()) : Json()});
    TAVRY_ASSIGN_OR_RETURN(std::string rel, TextArg(one, 0));
    // Each path comes from the page, so each is checked. The first bad task ends the call before
    // any task has been carried.
    TAVRY_ASSIGN_OR_RETURN(rel, PagePath(*rt->v, rel));
    TAVRY_ASSIGN_OR_RETURN(int64_t ordinal, IntArg(one, 1, -1));
    TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(one, 2));
    TAVRY_ASSIGN_OR_RETURN(std::string block, TextArg(one, 3));
    refs.push_back({std::move(rel), ordinal, std::move(text), std::move(block)});
  }
  return refs;
}

base::Result<Json> CarryTasks(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string date, TextArg(m.args, 0));
  // The date becomes a file name; it is held to what a page path may be.
  TAVRY_ASSIGN_OR_RETURN(std::string target, PagePath(*rt->v, rt->v->daily().DailyNotePath(date)));
  // Both the target and the full list are settled before the engine is asked for, so bad input is
  // reported ahead of a vault still opening.
  TAVRY_ASSIGN_OR_RETURN(std::vector<reconcile::CarryRef> refs, CarryRefsArg(m, rt));
  auto c = rt->Coordinator();
  if (c == nullptr) return ErrStillOpening;
  reconcile::Counted carried = c->edits().CarryTasks(target, refs);
  // On an error the count is dropped, so the page gets either the error or the number carried, not
  // both.
  if (!carried.error.ok()) return carried.error.error();
  return Json(carried.count);
}

// Marks argument 1 as the note path of the single-task edits. The carry methods begin with a date,
// so their lists stay empty.
constexpr int kFirst[] = {0};

constexpr MethodEntry kTaskMethods[] = {
    {"SetTaskChecked", SetTaskChecked, kFirst},
    {"SetTaskText", SetTaskText, kFirst},
    {"SetTaskAttr", SetTaskAttr, kFirst},
    {"CarryCandidates", CarryCandidates, {}},
    {"CarryTasks", CarryTasks, {}},
};

}  // namespace

std::span<const MethodEntry> TaskMethods() { return kTaskMethods; }

}  // namespace tavry
