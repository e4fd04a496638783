// Following and showing wiki links: resolving one, what an embed shows, every embed of a note,
// a note's headings and backlinks, and the task list.
#include <set>

#include "app/app.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/board_picture.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"
#include "wikilink/link.h"

namespace tavry {

namespace {

using appshell::Json;

// The most embeds one note shows at once; later ones the page asks for one by one.
constexpr size_t kMaxEmbeds = 24;

// A target that leads nowhere is an answer here, not an error: the page reads found and dangling
// to tell. The call fails only on its runtime, its arguments or a place that cannot be turned into
// JSON.
base::Result<Json> ResolveLink(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string from, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, TextArg(m.args, 1));
  vault::LinkTarget t = rt->v->links().ResolveLinkPlace(from, target);
  // Stays JSON null when the target names no place, so the page gets the same five keys either
  // way.
  Json place;
  if (t.place) {
    TAVRY_ASSIGN_OR_RETURN(place, PageJson(*t.place));
  }
  return Json{{"relPath", t.rel},
              {"found", t.found},
              {"fragment", t.fragment},
              {"place", std::move(place)},
              {"dangling", t.dangling}};
}

// An embedded board is shown as its picture.
vault::Transcluded Shown(const MethodCall& m, const RuntimePtr& rt, vault::Transcluded t) {
  if (t.kind != "board") return t;
  return BoardPicture(*rt, std::move(t), AssetReadyTo(m.svc, rt));
}

base::Result<Json> Transclusion(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string from, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(vault::Transcluded t, rt->v->embeds().Transclusion(from, target));
  return PageJson(Shown(m, rt, std::move(t)));
}

// Without a runtime, a coordinator or a readable note the answer is an empty list, where
// Transclusion would fail. A bad path argument is still an error.
base::Result<Json> NoteEmbeds(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) return Json::array();
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  auto c = rt->Coordinator();
  if (c == nullptr) return Json::array();
  auto text = c->notes().NoteText(rel);
  if (!text.ok()) return Json::array();
  Json out = Json::array();
  std::set<std::string> seen;
  for (const wikilink::Link& link : wikilink::Parse(*text)) {
    // The embed test comes first, so a plain [[A]] never enters the set and cannot hide a later
    // ![[A]]. A second ![[A]] is skipped.
    if (!link.embed || !seen.insert(link.inner).second) continue;
    // Counts embeds shown, not embeds tried: if 2 of the first 26 distinct ones fail, all 26 are
    // tried and the 27th ends the loop.
    if (out.size() == kMaxEmbeds) break;
    auto shown = rt->v->embeds().Transclusion(rel, link.inner);
    if (!shown.ok()) continue;
    auto json = PageJson(Shown(m, rt, *std::move(shown)));
    // Skipped and repeated embeds leave gaps, so the page cannot match results by position; the
    // target text ties each one to its embed.
    if (json.ok()) out.push_back(Json{{"target", link.inner}, {"result", std::move(*json)}});
  }
  return out;
}

base::Result<Json> NoteHeadings(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(auto headings, rt->v->links().NoteHeadings(rel));
  return PageJson(headings);
}

base::Result<Json> Backlinks(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  // The shell gets the runtime the path was checked against, so both steps work on the same one.
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(auto sources, app::App(shell).Backlinks(rel, app::UICaller()));
  return PageJson(sources);
}

base::Result<Json> Tasks(const MethodCall& m) {
  MarkUsed("tasks");
  UIShell shell(m.svc, m.call);
  TAVRY_ASSIGN_OR_RETURN(auto groups, app::App(shell).Tasks(app::UICaller()));
  return PageJson(groups);
}

constexpr int kFirst[] = {0};

// The entries with kFirst read argument 0 as a path; Tasks takes no arguments and lists none.
constexpr MethodEntry kLinkMethods[] = {
    {"ResolveLink", ResolveLink, kFirst}, {"Transclusion", Transclusion, kFirst},
    {"NoteEmbeds", NoteEmbeds, kFirst},   {"NoteHeadings", NoteHeadings, kFirst},
    {"Backlinks", Backlinks, kFirst},     {"Tasks", Tasks, {}},
};

}  // namespace

// The table has static storage, so the span stays valid after the return.
std::span<const MethodEntry> LinkMethods() { return kLinkMethods; }

}  // namespace tavry
