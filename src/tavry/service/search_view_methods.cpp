// The search box, views, calculation blocks and the vault's saved views, personal and shared.
#include "app/app.h"
#include "assist/question.h"
#include "base/clock.h"
#include "formula/calc.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"
#include "views/counter.h"
#include "views/run.h"
#include "views/vault_views.h"

namespace tavry {

namespace {

using appshell::Json;

// Answers the page's searches, view runs, calculations and requests for saved views. Saved views
// live in two stores: a personal list that the vault rewrites as a whole, and shared views that
// the coordinator's records hold one by one. SavedViews joins the two, while SaveView and
// DeleteSavedView work on both and then emit "vault:savedViews". Without a coordinator the
// personal list still works, but saving a shared view is refused.
base::Result<Json> PrewarmSearch(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) return Json();
  // Counted by the service although nothing waits for its answer: a task still reading the
  // vault while the process tears it down would read freed memory.
  m.svc.tasks().Go([rt] {
    // The wait is on the task, so the page has its answer at once. Closing may begin during the
    // wait, so it is checked afterwards.
    rt->StoreReady().Wait();
    if (!rt->IsClosing()) rt->PrewarmSearch();
  });
  return Json();
}

// Marks the use before reading the text, so a call with a bad argument counts as well. Whether the
// text is a question is judged from the text alone, whatever was found.
base::Result<Json> Search(const MethodCall& m) {
  MarkUsed("search");
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 0));
  UIShell shell(m.svc, m.call);
  TAVRY_ASSIGN_OR_RETURN(auto results, app::App(shell).Search(text, app::UICaller()));
  TAVRY_ASSIGN_OR_RETURN(Json found, PageJson(results));
  return Json{{"results", std::move(found)}, {"question", assist::IsQuestion(text)}};
}

// Accepts 0 to 1,000,000 inclusive. The range is checked on the 64-bit value, so the narrowing to
// int cannot lose anything; -1 and 1,000,001 are refused.
base::Result<int> PageArg(const Json& args, size_t i) {
  TAVRY_ASSIGN_OR_RETURN(int64_t page, IntArg(args, i, 0));
  if (page < 0 || page > 1'000'000) return base::Error::New("not a page: " + std::to_string(page));
  return static_cast<int>(page);
}

base::Result<Json> RunView(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string query, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(int page, PageArg(m.args, 1));
  UIShell shell(m.svc, m.call);
  TAVRY_ASSIGN_OR_RETURN(auto result, app::App(shell).RunView(query, page, app::UICaller()));
  return PageJson(result);
}

// At most this many views run in one call, so that one call cannot hold a snapshot forever.
constexpr size_t kMaxAsks = 200;

// Reads and checks the whole list before any view runs, so one bad entry refuses the call and no
// partial result is returned. The asks then run together over a single source.
base::Result<Json> RunViews(const MethodCall& m) {
  if (m.args.empty() || !m.args[0].is_array()) return base::Error::New("argument 1 is not a list");
  const Json& list = m.args[0];
  // Exactly 200 views pass; 201 are refused.
  if (list.size() > kMaxAsks) return base::Error::New("too many views in one call");
  std::vector<views::ViewAsk> asks;
  asks.reserve(list.size());
  for (size_t i = 0; i < list.size(); i++) {
    const Json& a = list[i];
    if (!a.is_object() || !a.contains("query") || !a["query"].is_string()) {
      return base::Error::New("view " + std::to_string(i + 1) + " has no query");
    }
    // The page is wrapped in a list of one so that PageArg applies the same limits as for RunView;
    // an entry without a page gets 0.
    TAVRY_ASSIGN_OR_RETURN(int page, PageArg(Json::array({a.value("page", Json(0))}), 0));
    asks.push_back({a["query"].get<std::string>(), page});
  }
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  views::VaultViews source(std::move(v));
  return PageJson(views::RunViews(source, asks));
}

// An argument that is not text is calculated as an empty block and not refused. Without a runtime
// the block is still calculated, only with no counter for views.
base::Result<Json> Calc(const MethodCall& m) {
  auto block = TextArg(m.args, 0);
  const std::string text = block.ok() ? *block : "";
  // Taken once, so the whole block is calculated for the same moment.
  const formula::Moment now = formula::LocalMoment(base::NowUnixMillis());
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) return PageJson(formula::CalcWith(text, now, nullptr));
  views::VaultViews source(rt->v);
  // Built on source, which therefore has to be declared first and outlive it.
  views::ViewCounter counter(source);
  return PageJson(formula::CalcWith(text, now, &counter));
}

// Shared views come first, then the personal ones. With no coordinator the answer is the personal
// list alone.
base::Result<Json> SavedViews(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  std::vector<vault::SavedView> all;
  if (auto c = m.svc.CoordinatorOf(m.call)) {
    for (const reconcile::SharedView& s : c->records().SharedViews()) {
      all.push_back({s.id, s.name, s.query, true});
    }
  }
  for (vault::SavedView& p : v->views().PersonalViews()) all.push_back(std::move(p));
  return PageJson(all);
}

// Refuses only an argument that is not an object. A missing or non-text field becomes empty, and
// "shared" counts only when it is the boolean true, so a "true" sent as text means personal.
base::Result<vault::SavedView> ViewArg(const Json& args) {
  if (args.empty() || !args[0].is_object()) return base::Error::New("argument 1 is not a view");
  const Json& o = args[0];
  auto text = [&o](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto shared = o.find("shared");
  return vault::SavedView{text("id"), text("name"), text("query"),
                          shared != o.end() && shared->is_boolean() && shared->get<bool>()};
}

// Writes the personal list without the view of `id`, when it holds one.
base::Result<void> DropPersonal(vault::Vault& v, std::vector<vault::SavedView> personal,
                                const std::string& id) {
  auto it = std::find_if(personal.begin(), personal.end(),
                         [&](const vault::SavedView& p) { return p.id == id; });
  // With no such view the list is not written at all, and that counts as success.
  if (it == personal.end()) return base::Ok();
  personal.erase(it);
  return v.views().SetPersonalViews(personal);
}

// Stores the view in the place its shared flag names and removes the same id from the other, which
// is how a view moves between personal and shared. The new place is written first, so a failure
// between the two steps leaves the view in both and not in neither.
base::Result<Json> SaveView(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(vault::SavedView sent, ViewArg(m.args));
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  // A view without an id is new and gets one before the cleaning, so CleanSavedView sees it
  // complete.
  if (sent.id.empty()) sent.id = vault::NewSavedViewID();
  TAVRY_ASSIGN_OR_RETURN(vault::SavedView view, vault::CleanSavedView(sent));
  std::vector<vault::SavedView> personal = v->views().PersonalViews();
  auto c = m.svc.CoordinatorOf(m.call);
  if (view.shared) {
    if (c == nullptr) {
      return base::Error::New("this vault cannot share a view until its store is open");
    }
    const std::vector<reconcile::SharedView> shared = c->records().SharedViews();
    auto same = std::find_if(shared.begin(), shared.end(),
                             [&](const reconcile::SharedView& s) { return s.id == view.id; });
    // A view already shared keeps its order when saved again. A new one goes after the highest:
    // with orders 0 and 3 it gets 4, and with none it gets 0.
    int order = 0;
    if (same != shared.end()) {
      order = same->order;
    } else {
      for (const reconcile::SharedView& s : shared) order = std::max(order, s.order + 1);
    }
    TAVRY_RETURN_IF_ERROR(c->records().PutSharedView({view.id, view.name, view.query, order}));
    TAVRY_RETURN_IF_ERROR(DropPersonal(*v, std::move(personal), view.id));
  } else {
    auto it = std::find_if(personal.begin(), personal.end(),
                           [&](const vault::SavedView& p) { return p.id == view.id; });
    // Replacing in place keeps the view's position in the personal list; a new one goes to the
    // end.
    if (it != personal.end()) {
      *it = view;
    } else {
      personal.push_back(view);
    }
    TAVRY_RETURN_IF_ERROR(v->views().SetPersonalViews(personal));
    if (c != nullptr) TAVRY_RETURN_IF_ERROR(c->records().DeleteSharedView(view.id));
  }
  // Reached only when the writes above succeeded, so a failed save emits nothing.
  m.svc.Emit(m.call, "vault:savedViews");
  // The cleaned view goes back, so the page learns a newly made id and the values as stored.
  return PageJson(view);
}

// The id does not say which store holds the view, so both are told to drop it, the personal list
// first. An id missing from the personal list is no error there.
base::Result<Json> DeleteSavedView(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_RETURN_IF_ERROR(DropPersonal(*v, v->views().PersonalViews(), id));
  if (auto c = m.svc.CoordinatorOf(m.call))
    TAVRY_RETURN_IF_ERROR(c->records().DeleteSharedView(id));
  m.svc.Emit(m.call, "vault:savedViews");
  return Json();
}

constexpr MethodEntry kSearchViewMethods[] = {
    {"PrewarmSearch", PrewarmSearch, {}},
    {"Search", Search, {}},
    {"RunView", RunView, {}},
    {"RunViews", RunViews, {}},
    {"Calc", Calc, {}},
    {"SavedViews", SavedViews, {}},
    {"SaveView", SaveView, {}},
    {"DeleteSavedView", DeleteSavedView, {}},
};

}  // namespace

// The table has static storage, so the span stays valid for as long as the program runs.
std::span<const MethodEntry> SearchViewMethods() { return kSearchViewMethods; }

}  // namespace tavry
