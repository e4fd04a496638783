// The tree and the note methods that do not hold a note open: reading, saving, creating,
// renaming, moving and trashing.
#include "app/app.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "tavry/reports/slow_calls.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

// Saves through the coordinator when there is one, so that the edit enters the note's document,
// and otherwise writes the note through the vault.
base::Result<void> SaveNoteText(VaultRuntime& rt, const std::string& path,
                                const std::string& text) {
  if (auto c = rt.Coordinator()) {
    auto set = c->edits().SetNoteBody(path, text);
    if (set.ok()) return base::Ok();
    // Only one failure leads on to the direct write: the coordinator has no document for the path
    // and the runtime keeps plain files. Any other error goes back to the caller, and the direct
    // write is not tried.
    if (!base::Is(set.error(), reconcile::ErrNoDocument) || !rt.KeepsPlainFiles()) {
      return set.error();
    }
  }
  return rt.v->notes().WriteNote(path, text);
}

namespace {

using appshell::Json;

// Written as text straight from the tree: building it as JSON values first cost more than
// listing the notes.
base::Result<std::string> Tree(const MethodCall& m) {
  // Stopped by hand right after the listing, before the error check, so that a failed listing is
  // stopped too and writing the JSON is not counted.
  auto stop = WatchCall("Tree");
  UIShell shell(m.svc, m.call);
  auto tree = app::App(shell).List(app::UICaller());
  stop();
  if (!tree.ok()) return tree.error();
  base::JsonWriter w;
  // The first star opens the result and the second the pointer it holds, so the tree is written
  // without being copied here.
  w.Value(**tree);
  return w.Finish();
}

// The runtime is looked up once and handed on through WithRuntime, so the path is checked against
// the same vault that the shell then reads from. The other methods here that build a shell after a
// path check do the same.
base::Result<Json> ReadNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(std::string text, app::App(shell).ReadNote(path, app::UICaller()));
  return Json(std::move(text));
}

// Goes to SaveNoteText directly, without a shell, so the choice between the coordinator and the
// direct write is made there.
base::Result<Json> SaveNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(SaveNoteText(*rt, path, text));
  return Json();
}

// Answers with an empty text when there is no vault, the path is refused or the role cannot be
// told, so the page never has to handle an error from it.
base::Result<Json> NoteRole(const MethodCall& m) {
  auto rt = CallRuntime(m);
  if (!rt.ok()) return Json("");
  auto path = PathArg(m, *rt, 0);
  if (!path.ok()) return Json("");
  UIShell shell(m.svc, WithRuntime(m.call, *rt));
  auto role = app::App(shell).RoleInEffect(app::SubjectOf(*path), app::UICaller());
  return Json(role.ok() ? *role : "");
}

// A new note or whiteboard, planned by the vault and written through the engine; no role check,
// since the user interface may always create.
base::Result<Json> CreateItem(const MethodCall& m, bool whiteboard) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 1));
  // Path and body come from one plan, so the body written below belongs to the path handed back to
  // the page.
  auto [path, body] = whiteboard ? rt->v->notes().PlanWhiteboard(folder, title)
                                 : rt->v->notes().PlanNote(folder, title);
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_RETURN_IF_ERROR(app::PutNewNoteWithHead(shell, *rt->v, path, "", body));
  return Json(path);
}

base::Result<Json> CreateNote(const MethodCall& m) { return CreateItem(m, false); }
base::Result<Json> CreateWhiteboard(const MethodCall& m) { return CreateItem(m, true); }

base::Result<Json> CreateFolder(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string parent, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  // The folder is made on disk first and only then registered. If this step fails, the method
  // returns and the coordinator hears nothing of the folder.
  TAVRY_ASSIGN_OR_RETURN(std::string path, rt->v->folders().CreateFolder(parent, name));
  if (auto c = rt->Coordinator()) {
    // The folder exists either way; the registry learns of it again at the next folder pass.
    if (auto reg = c->folders().FolderCreated(path); !reg.ok()) {
      base::Logf("[sync] registering new folder: {}", reg.error().Text());
    }
  }
  return Json(path);
}

// The page gets the path that the rename produced and must use it from then on, since the old one
// no longer names the note.
base::Result<Json> RenameNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 1));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(std::string to, app::App(shell).RenameNote(path, title, app::UICaller()));
  return Json(std::move(to));
}

base::Result<Json> RenameFolder(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  // Planning only works out the new path; the move itself is made by CommitMove below.
  TAVRY_ASSIGN_OR_RETURN(std::string to, rt->v->folders().PlanFolderRename(path, name));
  // A name that leads to the same path ends here as a success, so no move is started from a folder
  // onto itself.
  if (to == path) return Json(std::move(to));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  // The commit is passed as a callback, so that app::MoveOnDisk can run it at the right point
  // among its own steps. It captures path and to by reference, so both must live until the call
  // returns.
  TAVRY_RETURN_IF_ERROR(
      app::MoveOnDisk(shell, path, to, true, [&] { return rt->v->moves().CommitMove(path, to); }));
  return Json(std::move(to));
}

// Both arguments are vault paths and both are checked against the same runtime, which is why the
// table lists this method with kFirstTwo.
base::Result<Json> Move(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, PathArg(m, rt, 1));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_ASSIGN_OR_RETURN(std::string to, app::App(shell).Move(path, target, app::UICaller()));
  return Json(std::move(to));
}

base::Result<Json> MoveToTrash(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_RETURN_IF_ERROR(app::App(shell).MoveToTrash(path, app::UICaller()));
  return Json();
}

// Positions, counted from 0, of the arguments that are vault paths. They match the PathArg calls
// in the methods, so a method that gains or loses a path argument needs its table entry changed
// too. Titles, names and note text are not listed.
constexpr int kFirst[] = {0};
constexpr int kFirstTwo[] = {0, 1};

// Tree leaves the JSON handler null and fills the last slot, since it returns finished JSON text.
// A caller has to look for a text method first, or it would meet the null handler.
constexpr MethodEntry kNoteMethods[] = {
    {"Tree", nullptr, {}, Tree},
    {"ReadNote", ReadNote, kFirst},
    {"SaveNote", SaveNote, kFirst},
    {"NoteRole", NoteRole, kFirst},
    {"CreateNote", CreateNote, kFirst},
    {"CreateWhiteboard", CreateWhiteboard, kFirst},
    {"CreateFolder", CreateFolder, kFirst},
    {"RenameNote", RenameNote, kFirst},
    {"RenameFolder", RenameFolder, kFirst},
    {"Move", Move, kFirstTwo},
    {"MoveToTrash", MoveToTrash, kFirst},
};

}  // namespace

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const MethodEntry> NoteMethods() { return kNoteMethods; }

}  // namespace tavry
