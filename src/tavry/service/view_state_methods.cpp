// How the user last left each note on this device: folds, selection, scroll and a whiteboard's
// pan and zoom. Without an open coordinator a save does nothing and a load answers zero.
#include "reconcile/coordinator/records/editor_view_state.h"
#include "tavry/host/view_state_saves.h"
#include "tavry/service/method_table.h"

namespace tavry {

namespace {

using appshell::Json;

// The coordinator, not waited for, and the path; none when either is missing.
struct Target {
  std::shared_ptr<reconcile::Coordinator> c;
  std::string rel;
};

// A path that fails its check is an error once there is a runtime, even while the coordinator is
// still missing. Callers test only the coordinator: a Target can carry a path without one.
base::Result<Target> TargetOf(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) return Target{};
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  return Target{rt->Coordinator(), std::move(rel)};
}

base::Result<double> NumberArg(const Json& args, size_t i) {
  // Whole numbers pass as well. The message counts arguments from one, so a bad value at index 3
  // is reported as argument 4.
  if (!args.is_array() || i >= args.size() || !args[i].is_number()) {
    return base::Error::New("argument " + std::to_string(i + 1) + " is not a number");
  }
  return args[i].get<double>();
}

// The most folds one note keeps: far more than any editor shows, few enough to bound the work.
constexpr size_t kMaxFolds = 10'000;

base::Result<Json> SaveFolds(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  // The size is tested before any offset is read, so an oversized list costs no work: 10,000 folds
  // pass and 10,001 are refused. The argument count comes first because the later tests read
  // args[1].
  if (m.args.size() < 2 || !m.args[1].is_array() || m.args[1].size() > kMaxFolds) {
    return base::Error::New("argument 2 is not a list of offsets");
  }
  std::vector<int64_t> offsets;
  offsets.reserve(m.args[1].size());
  for (size_t i = 0; i < m.args[1].size(); i++) {
    TAVRY_ASSIGN_OR_RETURN(int64_t at, IntArg(m.args[1], i, 0));
    offsets.push_back(at);
  }
  // Tested only after the offsets are read, so malformed arguments are an error with or without a
  // coordinator.
  if (t.c == nullptr) return Json();
  // The callable owns its path and offsets and is handed the coordinator, so it refers to none of
  // this call's locals. The outcome of the save does not reach the page, which gets null.
  ViewStateSaves::Get().Save(
      t.c, t.rel, "SaveFolds",
      [rel = t.rel, offsets = std::move(offsets)](reconcile::Coordinator& c) {
        return c.view_state().SaveFolds(rel, offsets);
      });
  return Json();
}

base::Result<Json> LoadFolds(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  if (t.c == nullptr) return Json::array();
  TAVRY_ASSIGN_OR_RETURN(std::vector<int64_t> offsets, t.c->view_state().LoadFolds(t.rel));
  return Json(offsets);
}

// Anchor and head are kept as given, not sorted, so a selection's direction survives: anchor 12
// with head 5 runs backwards.
base::Result<Json> SaveCaret(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  TAVRY_ASSIGN_OR_RETURN(int64_t anchor, IntArg(m.args, 1, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t head, IntArg(m.args, 2, 0));
  if (t.c == nullptr) return Json();
  ViewStateSaves::Get().Save(t.c, t.rel, "SaveCaret",
                             [rel = t.rel, anchor, head](reconcile::Coordinator& c) {
                               return c.view_state().SaveCaret(rel, anchor, head);
                             });
  return Json();
}

base::Result<Json> LoadCaret(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  auto [anchor, head] =
      t.c == nullptr ? std::pair<int64_t, int64_t>{0, 0} : t.c->view_state().LoadCaret(t.rel);
  return Json{{"anchor", anchor}, {"head", head}};
}

base::Result<Json> SaveCanvasView(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  TAVRY_ASSIGN_OR_RETURN(double x, NumberArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(double y, NumberArg(m.args, 2));
  // All three numbers must be there before anything is saved; a missing zoom fails with "argument
  // 4 is not a number".
  TAVRY_ASSIGN_OR_RETURN(double zoom, NumberArg(m.args, 3));
  if (t.c == nullptr) return Json();
  ViewStateSaves::Get().Save(t.c, t.rel, "SaveCanvasView",
                             [rel = t.rel, x, y, zoom](reconcile::Coordinator& c) {
                               return c.view_state().SaveView(rel, x, y, zoom);
                             });
  return Json();
}

base::Result<Json> LoadCanvasView(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  // Without a coordinator zoom is 0, not 1, so the page cannot use the answer as a scale
  // unchecked.
  auto [x, y, zoom] = t.c == nullptr ? std::tuple<double, double, double>{0, 0, 0}
                                     : t.c->view_state().LoadView(t.rel);
  return Json{{"x", x}, {"y", y}, {"zoom", zoom}};
}

base::Result<Json> SaveNoteScroll(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  TAVRY_ASSIGN_OR_RETURN(int64_t scroll, IntArg(m.args, 1, 0));
  // Unlike the other saves, this one is made within the call instead of through ViewStateSaves,
  // and its error is dropped: the page gets null either way.
  if (t.c != nullptr) (void)t.c->view_state().SaveScroll(t.rel, scroll);
  return Json();
}

base::Result<Json> LoadNoteScroll(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(Target t, TargetOf(m));
  return Json(t.c == nullptr ? 0 : t.c->view_state().LoadScroll(t.rel));
}

base::Result<Json> NoteScrolls(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  // Made an object at the start, so that having no scrolls answers {} and not null.
  Json out = Json::object();
  if (c == nullptr) return out;
  for (const auto& [rel, scroll] : c->view_state().NoteScrolls()) out[rel] = scroll;
  return out;
}

// Shared by the methods that read argument 0 as a path; NoteScrolls takes none and has an empty
// list.
constexpr int kFirst[] = {0};

constexpr MethodEntry kViewStateMethods[] = {
    {"SaveFolds", SaveFolds, kFirst},           {"LoadFolds", LoadFolds, kFirst},
    {"SaveCaret", SaveCaret, kFirst},           {"LoadCaret", LoadCaret, kFirst},
    {"SaveCanvasView", SaveCanvasView, kFirst}, {"LoadCanvasView", LoadCanvasView, kFirst},
    {"SaveNoteScroll", SaveNoteScroll, kFirst}, {"LoadNoteScroll", LoadNoteScroll, kFirst},
    {"NoteScrolls", NoteScrolls, {}},
};

}  // namespace

std::span<const MethodEntry> ViewStateMethods() { return kViewStateMethods; }

}  // namespace tavry
