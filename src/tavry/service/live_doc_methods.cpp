// Holding a note open while the user types: opening, each push of the editor's text, reopening
// after a lost handle, and closing.
#include <absl/cleanup/cleanup.h>

#include "app/app.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/engine/live_doc.h"
#include "tavry/config/feature_marks.h"
#include "tavry/reports/slow_calls.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

using appshell::Json;

// The body is moved in, not copied: a note of tens of megabytes is copied enough on its way to
// the page.
Json LiveDoc(const std::string& handle, std::string body, const std::string& version) {
  return Json{{"handle", handle}, {"body", std::move(body)}, {"version", version}};
}

base::Result<Json> OpenDoc(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, app::App(shell).OpenDoc(path, app::UICaller()));
  // Without a handle there is no live document: the page writes the text with SaveNote.
  if (opened.handle.empty()) return LiveDoc("", std::move(opened.body), "");
  if (auto c = rt->Coordinator()) {
    // The page shows a placeholder for each embed not yet here and draws it once told. Looking
    // through the note for them reads it whole again: on a task of its own, beside the answer,
    // which would otherwise wait most of a second for it on a note of tens of megabytes.
    c->Background([raw = c.get(), path, landed = AssetReadyTo(m.svc, rt)] {
      raw->fetching().FetchOpenedNoteAssets(path, landed);
    });
  }
  return LiveDoc(opened.handle, std::move(opened.body), opened.version);
}

base::Result<Json> ReopenDoc(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string shown, TextArg(m.args, 1));
  auto c = rt->Coordinator();
  if (c == nullptr) return LiveDoc("", "", "");
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, c->live().ReopenDoc(path, shown));
  return LiveDoc(opened.handle, std::move(opened.body), opened.version);
}

base::Result<Json> PushEdit(const MethodCall& m) {
  MarkUsed("notes");
  absl::Cleanup stop_at_return = WatchCall("PushEdit");
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string base, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(int64_t anchor, IntArg(m.args, 3, -1));
  TAVRY_ASSIGN_OR_RETURN(int64_t head, IntArg(m.args, 4, -1));
  UIShell shell(m.svc, m.call);
  auto pushed = app::App(shell).PushEdit(handle, text, base, anchor, head, app::UICaller());
  if (!pushed.ok()) {
    if (base::Is(pushed.error(), reconcile::ErrUnknownHandle)) {
      return Json{{"body", ""}, {"version", ""}, {"changed", false}, {"lost", true}};
    }
    if (base::Is(pushed.error(), reconcile::ErrStillOpening)) {
      return Json{{"body", ""}, {"version", ""}, {"changed", false}, {"wait", true}};
    }
    return pushed.error();
  }
  // The editor takes the body only when it changed; otherwise it shows that text already, and
  // sending a long note back with every key would cost as much as the key itself.
  Json out{{"body", pushed->changed ? std::move(pushed->body) : std::string()},
           {"version", pushed->version},
           {"changed", pushed->changed}};
  if (pushed->anchor >= 0 && pushed->head >= 0) {
    out["anchor"] = pushed->anchor;
    out["head"] = pushed->head;
  }
  return out;
}

base::Result<Json> CloseDoc(const MethodCall& m) {
  auto handle = TextArg(m.args, 0);
  RuntimePtr rt = m.svc.Rt(m.call);
  if (!handle.ok() || handle->empty() || rt == nullptr) return Json();
  if (auto c = rt->Coordinator()) c->live().CloseDoc(*handle);
  return Json();
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kLiveDocMethods[] = {
    {"OpenDoc", OpenDoc, kFirst},
    {"ReopenDoc", ReopenDoc, kFirst},
    {"PushEdit", PushEdit, {}},
    {"CloseDoc", CloseDoc, {}},
};

}  // namespace

std::span<const MethodEntry> LiveDocMethods() { return kLiveDocMethods; }

}  // namespace tavry
