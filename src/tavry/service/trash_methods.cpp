// The trash view and the list of recent changes: deleted notes (kept in the vault's history) and
// other deleted files (kept in the trash folder) listed as one, restored, and files destroyed.

#include <algorithm>

#include "app/app.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"
#include "trash/trash.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

namespace {

using appshell::Json;

// Shared by the methods that take a note id, through NoteIDArg.
const base::Error ErrInvalidNoteID = base::Error::New("invalid note id");

// Notes and files share this one shape. A note carries its id and a size of 0, a file an empty id
// and its real size; TrashedNoteBody answers it blank when it finds nothing.
Json Entry(std::string_view kind, std::string id, std::string rel, std::string name,
           int64_t deleted, int64_t size) {
  return Json{{"kind", kind},          {"id", std::move(id)},
              {"rel", std::move(rel)}, {"name", std::move(name)},
              {"deleted", deleted},    {"size", size}};
}

// A deleted note's entry, named by its title or else its file name; `id` as the page wrote it.
Json NoteEntry(const reconcile::TrashedNote& n, std::string id) {
  return Entry("note", std::move(id), n.path,
               n.title.empty() ? notefile::BaseName(n.path) : n.title, n.deleted_at, 0);
}

// Notes come from the coordinator's trash, files from the trash folder. Without a coordinator the
// answer is an empty list, not an error, unlike in the methods below that restore or destroy.
base::Result<Json> Trash(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return Json::array();
  std::vector<Json> all;
  for (const reconcile::TrashedNote& n : c->trash().TrashedNotes()) {
    all.push_back(NoteEntry(n, vsync::NoteHex(n.id)));
  }
  TAVRY_ASSIGN_OR_RETURN(auto files, trash::List(c->Root()));
  for (const trash::Entry& f : files) {
    if (!f.is_note) all.push_back(Entry("file", "", f.rel, f.name, f.mod_time, f.size));
  }
  // Newest first. Being stable, the sort leaves notes ahead of files deleted at the same time:
  // note 5, file 5, file 9 becomes file 9, note 5, file 5.
  std::stable_sort(all.begin(), all.end(), [](const Json& a, const Json& b) {
    return a["deleted"].get<int64_t>() > b["deleted"].get<int64_t>();
  });
  return Json(std::move(all));
}

base::Result<vsync::NoteID> NoteIDArg(const Json& args) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(args, 0));
  auto id = vsync::ParseNoteIDHex(text);
  if (!id) return ErrInvalidNoteID;
  return *id;
}

// The coordinator is looked for before the id is parsed, so without one even a malformed id
// answers found = false. A note not in the trash answers the same, while a failure to read the
// body is an error.
base::Result<Json> TrashedNoteBody(const MethodCall& m) {
  const Json none = {{"entry", Entry("", "", "", "", 0, 0)}, {"body", ""}, {"found", false}};
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return none;
  // Argument 0 is read twice: as text, to hand the page back its own spelling of the id, and
  // parsed, for the lookups.
  TAVRY_ASSIGN_OR_RETURN(std::string asked, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID id, NoteIDArg(m.args));
  auto trashed = c->trash().FindTrashed(id);
  if (!trashed) return none;
  auto body = c->trash().TrashedBody(id);
  if (!body.ok()) return body.error();
  return Json{{"entry", NoteEntry(*trashed, asked)}, {"body", std::move(*body)}, {"found", true}};
}

base::Result<Json> RestoreNote(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID id, NoteIDArg(m.args));
  // The shell is pinned to the runtime checked above, so a window rebound meanwhile cannot send
  // the restore to another vault.
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(std::string path, app::App(shell).RestoreNote(id, app::UICaller()));
  rt->v->links().InvalidateLinks();
  return Json(std::move(path));
}

base::Result<Json> PurgeNote(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID id, NoteIDArg(m.args));
  TAVRY_RETURN_IF_ERROR(c->trash().PurgeNote(id));
  return Json();
}

base::Result<Json> PurgeReachFor(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID id, NoteIDArg(m.args));
  const reconcile::TrashBin::PurgeReach reach = c->trash().MayPurgeNote(id);
  Json refusing;  // null when no scope refuses
  for (const vsync::ScopeID& scope : reach.refused) refusing.push_back(vsync::NoteHex(scope));
  return Json{{"everywhere", reach.allowed}, {"refusing", std::move(refusing)}};
}

base::Result<Json> EmptyTrash(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_RETURN_IF_ERROR(c->trash().EmptyTrash());
  return Json();
}

// A name in the trash folder, held to the same rules as a vault path: the page could otherwise
// restore or delete a file anywhere the process may write.
base::Result<std::string> TrashNameArg(const MethodCall& m, const RuntimePtr& rt) {
  TAVRY_ASSIGN_OR_RETURN(std::string name, PathArg(m, rt, 0));
  // An empty name would make the path built from it, the trash root plus "/", mean the whole trash
  // folder instead of one file in it.
  if (name.empty()) return BadPagePath(name);
  return name;
}

// "a.png.1" -> "a.png": the number the trash gave a taken name, a dot and digits at the end.
std::string WithoutTrashNumber(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A name ending in a dot leaves the loop below nothing to check, so without this test "a." would
  // lose its dot.
  if (dot == std::string::npos || dot + 1 == name.size()) return name;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    // One character that is not a digit keeps the name whole: "a.png" stops at 'p'. Only the last
    // dot counts, so "a.png.1.2" becomes "a.png.1".
    if (name[i] < '0' || name[i] > '9') return name;
  }
  return name.substr(0, dot);
}

base::Result<Json> RestoreFile(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string name, TrashNameArg(m, rt));
  // The trash numbers a name that is taken ("a.png.1"); the file goes back under its own name.
  std::string target = WithoutTrashNumber(name);
  // TrashNameArg checked the numbered name; taking the number off makes a different path, so that
  // one is checked too before the restore.
  TAVRY_ASSIGN_OR_RETURN(target, PagePath(*rt->v, target));
  // The source keeps the number and the target does not: "img/a.png.1" in the trash folder goes
  // back to "img/a.png".
  TAVRY_RETURN_IF_ERROR(
      trash::Restore(c->Root(), trash::TrashRoot(c->Root()) + "/" + name, target));
  return Json(std::move(target));
}

base::Result<Json> PurgeFile(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string name, TrashNameArg(m, rt));
  // The name keeps its number, as the trash folder holds it: purging "a.png.1" must leave a
  // separate "a.png" there alone.
  TAVRY_RETURN_IF_ERROR(trash::Remove(c->Root(), trash::TrashRoot(c->Root()) + "/" + name));
  return Json();
}

base::Result<Json> SweepAssets(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  auto [moved, err] = rt->v->assets().SweepAssets();
  if (err) return *err;
  return Json(moved);
}

base::Result<Json> RecentChanges(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(int64_t limit, IntArg(m.args, 0, 0));
  UIShell shell(m.svc, m.call);
  // The limit is clamped as 64 bits before the cast to int, which could otherwise change its
  // value: 5,000,000,000 becomes 1,000,000 and -3 becomes 0.
  TAVRY_ASSIGN_OR_RETURN(
      auto recent,
      app::App(shell).RecentChanges(static_cast<int>(std::clamp<int64_t>(limit, 0, 1'000'000)),
                                    app::UICaller()));
  return PageJson(recent);
}

// Given to the two methods that read argument 0 as a path; those that take a note id, a limit or
// nothing have an empty list.
constexpr int kFirst[] = {0};

constexpr MethodEntry kTrashMethods[] = {
    {"Trash", Trash, {}},
    {"TrashedNoteBody", TrashedNoteBody, {}},
    {"RestoreNote", RestoreNote, {}},
    {"RestoreFile", RestoreFile, kFirst},
    {"PurgeNote", PurgeNote, {}},
    {"PurgeReachFor", PurgeReachFor, {}},
    {"PurgeFile", PurgeFile, kFirst},
    {"EmptyTrash", EmptyTrash, {}},
    {"SweepAssets", SweepAssets, {}},
    {"RecentChanges", RecentChanges, {}},
};

}  // namespace

std::span<const MethodEntry> TrashMethods() { return kTrashMethods; }

}  // namespace tavry
