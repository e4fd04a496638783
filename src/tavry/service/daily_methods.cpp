// The day's note: its path, its text, and opening it for editing, a missing day as a ghost already
// filled from the vault's daily template and stored only once the person types into it.
#include "app/app.h"
#include "base/time_layout.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/records/template_records.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "tavry/service/template_methods.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

using appshell::Json;

// The day's note's path. The day is the page's text and only names a file in the daily-notes
// folder, so one that would name another folder is refused rather than cleaned into one.
base::Result<std::string> DayPath(const MethodCall& m, const vault::Vault& v) {
  TAVRY_ASSIGN_OR_RETURN(std::string day, TextArg(m.args, 0));
  if (day.find('/') != std::string::npos || day.find("..") != std::string::npos) {
    return BadPagePath(day);
  }
  TAVRY_RETURN_IF_ERROR(PagePath(v, day));
  return PagePath(v, v.daily().DailyNotePath(day));
}

base::Result<Json> DailyNotePath(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, DayPath(m, *rt->v));
  return Json(std::move(path));
}

base::Result<Json> DailyNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, DayPath(m, *rt->v));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  auto text = app::App(shell).ReadNote(path, app::UICaller());
  return Json(text.ok() ? *std::move(text) : std::string());
}

// The daily template's front matter, filled for the day's note; "" when it has none.
std::string DailyHead(VaultService& svc, const HostCall& call, const RuntimePtr& rt,
                      const std::string& template_path, const std::string& rel) {
  UIShell shell(svc, call);
  auto text = app::App(shell).ReadNote(template_path, app::UICaller());
  if (!text.ok()) return "";
  const frontmatter::Block block = frontmatter::Split(*text).block;
  if (!block.present()) return "";
  const std::optional<int64_t> day = DayOf(*rt->v, rel);
  const size_t slash = rel.rfind('/');
  const notetemplate::Context ctx = TemplateContextFor(
      svc, call, slash == std::string::npos ? "" : std::string_view(rel).substr(0, slash), day);
  const std::string title =
      day ? base::FormatTime(base::kDateOnly, *day, base::Zone::kLocal) : rt->v->Title(rel);
  const frontmatter::Block props = notetemplate::Props(block, title, ctx);
  return props.Empty() ? "" : props.Emit("");
}

base::Result<Json> OpenDailyDoc(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, DayPath(m, *rt->v));
  const bool blank = m.args.size() > 1 && m.args[1].is_boolean() && m.args[1].get<bool>();
  TAVRY_ASSIGN_OR_RETURN(DailyDoc daily, OpenDailyNote(m.svc, m.call, rt, path, blank));
  Json doc = LiveDocJson(daily.opened);
  doc["ghost"] = daily.ghost;
  if (daily.ghost) doc["template"] = daily.template_path;
  return doc;
}

constexpr MethodEntry kDailyMethods[] = {
    {"DailyNotePath", DailyNotePath, {}},
    {"DailyNote", DailyNote, {}},
    {"OpenDailyDoc", OpenDailyDoc, {}},
};

}  // namespace

base::Result<DailyDoc> OpenDailyNote(VaultService& svc, const HostCall& at, const RuntimePtr& rt,
                                     const std::string& path, bool blank) {
  const HostCall call = WithRuntime(at, rt);
  auto c = svc.StoreCoordinator(call);
  if (c == nullptr) {
    UIShell shell(svc, call);
    TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened,
                           app::App(shell).OpenDoc(path, app::UICaller()));
    return DailyDoc{std::move(opened), false, ""};
  }
  std::string filling, head, tmpl;
  if (!blank) {
    auto [found_at, found] =
        app::ResolveTemplate(*rt->v, c.get(), c->templates().CurrentTemplateSettings().daily);
    if (found && !notefile::IsWhiteboard(found_at)) {
      if (auto e = InsertionFor(svc, call, rt, found_at, path); e.ok()) {
        filling = std::move(e->text);
        head = DailyHead(svc, call, rt, found_at, path);
        tmpl = std::move(found_at);
      }
    }
  }
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened,
                         c->live().OpenDocOrGhostWithHead(path, filling, head));
  const bool ghost = opened.ghost && !filling.empty();
  return DailyDoc{std::move(opened), ghost, ghost ? tmpl : ""};
}

std::span<const MethodEntry> DailyMethods() { return kDailyMethods; }

}  // namespace tavry
