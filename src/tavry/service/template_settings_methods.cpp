// The vault's template settings as the templates page keeps them: the templates folder, the
// default templates for notes, whiteboards and daily notes, and per-folder rules. The settings
// live in the vault settings document, templates named by note id so that they survive renames.
#include "app/app.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/template_records.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "tavry/service/template_methods.h"

namespace tavry {

namespace {

using appshell::Json;

const base::Error ErrNoHistoryForTemplates =
    base::Error::New("templates need the vault's history layer, which has not opened");
const base::Error ErrReadOnlyFolder =
    base::Error::New("you can read this folder but not write in it");

// Gathers the whole state of the templates page in one answer. Folder, first-use name and template
// list come from the vault; defaults, rules and the right to edit need the coordinator.
base::Result<Json> Templates(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  const vault::Vault& v = *rt->v;
  const std::string folder = v.templates().TemplatesFolder();
  const std::string first = FirstTemplatesFolder(m.svc);
  TAVRY_ASSIGN_OR_RETURN(Json listed, PageJson(v.templates().Templates()));
  // These starting values are the full answer when there is no coordinator: no defaults, no rules,
  // editing allowed and "synced" false.
  Json view = {{"folder", folder},         {"firstFolder", first},    {"templates", listed},
               {"defaultNote", ""},        {"defaultWhiteboard", ""}, {"daily", ""},
               {"folders", Json::array()}, {"canEdit", true},         {"synced", false}};
  auto c = m.svc.StoreCoordinator(WithRuntime(m.call, rt));
  if (c == nullptr) return view;
  view["synced"] = true;
  const reconcile::TemplateSettings s = c->templates().CurrentTemplateSettings();
  // Gives the template's current path and whether the id was found. For the three defaults below
  // only the path is used, so an id that no longer resolves is not reported as such.
  auto path_of = [&](const std::string& id) { return app::ResolveTemplate(v, c.get(), id); };
  view["defaultNote"] = path_of(s.default_note).first;
  view["defaultWhiteboard"] = path_of(s.default_whiteboard).first;
  view["daily"] = path_of(s.daily).first;
  std::map<std::string, Json> rules;  // by folder path, so that they read sorted
  for (const auto& [id, t] : s.folders) {
    std::optional<std::string> at = c->notes().PathForID(id);
    // A rule is left out of the view when its folder id has no path or the vault lacks that
    // folder. The stored rule is not touched.
    if (!at || !v.HasFolder(*at)) continue;
    auto [note, note_found] = path_of(t.note);
    auto [board, board_found] = path_of(t.whiteboard);
    // An empty id that is set is a real choice, "no template here", and stays set. A set id that
    // cannot be resolved counts as not set. So set with "" gives noteSet true and note "", while
    // set with a vanished template gives noteSet false.
    const bool note_set = t.note_set && (t.note.empty() || note_found);
    const bool board_set = t.whiteboard_set && (t.whiteboard.empty() || board_found);
    // When neither half holds, the folder has nothing to show and gets no entry.
    if (!note_set && !board_set) continue;
    rules[*at] = Json{{"folder", *at},
                      {"note", note_set ? note : ""},
                      {"noteSet", note_set},
                      {"whiteboard", board_set ? board : ""},
                      {"whiteboardSet", board_set}};
  }
  for (auto& [path, rule] : rules) view["folders"].push_back(std::move(rule));
  // While no folder is chosen yet, the question is asked about the one that would be created
  // first.
  view["canEdit"] = c->MayWriteFolder(folder.empty() ? first : folder);
  return view;
}

// Only records the choice. The folder need not exist yet, as EnsureTemplatesFolder creates it when
// a template is first put there.
base::Result<Json> SetTemplatesFolder(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  TAVRY_RETURN_IF_ERROR(SetTemplatesFolderOf(m.svc, rt, folder));
  return Json();
}

// The note id a setting stores for the template at `path` made for `kind`; "" for no template.
base::Result<std::string> TemplateID(const vault::Vault& v, reconcile::Coordinator& c,
                                     const std::string& path, std::string_view kind) {
  // Answered before any test, so that an empty path can be stored as the choice of no template.
  if (path.empty()) return std::string();
  if (!v.templates().IsTemplate(path)) return app::ErrNotATemplate;
  const bool board = notefile::IsWhiteboard(path);
  // The two tests split kinds into "whiteboard" and everything else. A note template is therefore
  // accepted for "note" and "daily" alike, and an unknown kind is not caught here.
  if (board && kind != "whiteboard") {
    return base::Error::New("a whiteboard template makes whiteboards");
  }
  if (!board && kind == "whiteboard") return base::Error::New("a note template makes notes");
  // Settings hold ids, so a template whose path has no id yet cannot be referred to and is
  // refused.
  std::optional<std::string> id = c.notes().IDForPath(path);
  if (!id) return base::Error::New("that template has not been saved yet");
  return *std::move(id);
}

// The runtime and its coordinator, waited for as structural changes wait.
base::Result<std::pair<RuntimePtr, std::shared_ptr<reconcile::Coordinator>>> TemplateCoordinator(
    const MethodCall& m) {
  // Used by the methods that write template settings through the coordinator. A wait that ends
  // without error but with no coordinator becomes ErrNoHistoryForTemplates, so callers can use the
  // pointer without testing it.
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(auto c, m.svc.StructuralCoordinator(WithRuntime(m.call, rt)));
  if (c == nullptr) return ErrNoHistoryForTemplates;
  return std::make_pair(std::move(rt), std::move(c));
}

// Argument 0 is the kind and argument 1 the template path, where "" removes the default.
base::Result<Json> SetDefaultTemplate(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto got, TemplateCoordinator(m));
  // References into the pair, so `got` has to live as long as both names are used.
  auto& [rt, c] = got;
  TAVRY_ASSIGN_OR_RETURN(std::string kind, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string id, TemplateID(*rt->v, *c, path, kind));
  TAVRY_RETURN_IF_ERROR(c->templates().SetTemplateDefault(kind, id));
  // Sent only after the setting was stored, since each failure above returns first.
  m.svc.EmitFor(rt, "vault:templates");
  return Json();
}

// Sets, or with a true fourth argument clears, one folder's rule for one kind. Clearing differs
// from an empty path: an empty path stores the rule "no template", a cleared one leaves the folder
// without a rule.
base::Result<Json> SetFolderTemplate(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto got, TemplateCoordinator(m));
  auto& [rt, c] = got;
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string kind, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 2));
  // Only a JSON true clears. A missing argument, null or a value of another type reads as false,
  // so calls with three arguments work.
  const bool clear = m.args.size() > 3 && m.args[3].is_boolean() && m.args[3].get<bool>();
  // The right to write is tested before the folder's id is looked up and before the template is
  // checked.
  if (!c->MayWriteFolder(folder)) return ErrReadOnlyFolder;
  const std::string folder_id = c->folders().FolderIDAt(folder);
  if (folder_id.empty()) return reconcile::ErrNoSuchFolder;
  std::string id;
  // When clearing, the id stays empty and the path is not checked, so a rule can be cleared
  // whatever has become of its template.
  if (!clear) {
    TAVRY_ASSIGN_OR_RETURN(id, TemplateID(*rt->v, *c, path, kind));
  }
  TAVRY_RETURN_IF_ERROR(c->templates().SetFolderTemplate(folder_id, kind, id, clear));
  m.svc.EmitFor(rt, "vault:templates");
  return Json();
}

base::Result<Json> MayWriteFolder(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  auto c = rt->Coordinator();
  // Without a coordinator the answer is yes, in line with "canEdit" starting as true in Templates.
  return Json(c == nullptr || c->MayWriteFolder(folder));
}

constexpr int kFirst[] = {0};
constexpr int kSecond[] = {1};
constexpr int kFirstAndThird[] = {0, 2};

constexpr MethodEntry kTemplateSettingsMethods[] = {
    {"Templates", Templates, {}},
    {"SetTemplatesFolder", SetTemplatesFolder, kFirst},
    {"SetDefaultTemplate", SetDefaultTemplate, kSecond},
    {"SetFolderTemplate", SetFolderTemplate, kFirstAndThird},
    {"MayWriteFolder", MayWriteFolder, kFirst},
};

}  // namespace

// A prefix test on the language code: "de" and "de-AT" give "Vorlagen", "en" gives "Templates".
// The name is only a proposal until EnsureTemplatesFolder stores it.
std::string FirstTemplatesFolder(const VaultService& svc) {
  return svc.LanguageCode().rfind("de", 0) == 0 ? "Vorlagen" : "Templates";
}

// Stores the folder with the coordinator first, if there is one, and then in the vault's own
// settings. If the first write fails, the second is not tried and no change is announced, so the
// local setting does not run ahead of the shared one.
base::Result<void> SetTemplatesFolderOf(VaultService& svc, const RuntimePtr& rt,
                                        const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(auto c, svc.StructuralCoordinator(WithRuntime(HostCall(), rt)));
  if (c != nullptr) TAVRY_RETURN_IF_ERROR(c->templates().SetVaultTemplatesFolder(folder));
  TAVRY_RETURN_IF_ERROR(
      rt->v->settings().UpdateSettings([&](vault::Settings& s) { s.templates_folder = folder; }));
  svc.EmitFor(rt, "vault:changed");
  return base::Ok();
}

std::span<const MethodEntry> TemplateSettingsMethods() { return kTemplateSettingsMethods; }

}  // namespace tavry
