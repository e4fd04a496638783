// What other people shared with this person, from the page: the notes and folders listed, a
// note's text and this person's role on it, opening it for editing, creating a note in a shared
// folder, and renaming, moving and trashing a shared note. Each change tells the vault's windows
// "vault:changed".
#include <functional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "reconcile/coordinator/coordinator.h"
#include "sharing/shared_note_ops.h"
#include "sharing/shared_with_me.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

base::Result<Json> Opened(base::Result<reconcile::Opened> opened) {
  if (!opened.ok()) return opened.error();
  return Json{
      {"handle", opened->handle}, {"body", std::move(opened->body)}, {"version", opened->version}};
}

// Written straight as text, as the tree reads it at every refresh.
base::Result<std::string> SharedWithMeText(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return std::string("[]");
  return PageText(sharing::SharedWithMe(*c).Notes());
}

base::Result<Json> SharedFoldersMethod(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return Json::array();
  return PageJson(sharing::SharedWithMe(*c).Folders());
}

// The call's vault and the note whose id is argument 1: "device sync is not available" without
// a coordinator, then the id's refusal.
struct SharedCall {
  std::shared_ptr<reconcile::Coordinator> c;
  vsync::NoteID note;
};

base::Result<SharedCall> SharedAt(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteIDArg(m.args, 0));
  return SharedCall{std::move(c), note};
}

base::Result<Json> SharedRoleMethod(const MethodCall& m) {
  if (m.svc.CoordinatorOf(m.call) == nullptr) return Json("");
  TAVRY_ASSIGN_OR_RETURN(SharedCall s, SharedAt(m));
  return Json(sharing::SharedWithMe(*s.c).SharedRole(s.note));
}

base::Result<Json> SharedBodyMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(SharedCall s, SharedAt(m));
  TAVRY_ASSIGN_OR_RETURN(std::string body, sharing::SharedWithMe(*s.c).SharedBody(s.note));
  return Json(std::move(body));
}

base::Result<Json> OpenSharedDocMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(SharedCall s, SharedAt(m));
  return Opened(sharing::SharedWithMe(*s.c).OpenSharedDoc(s.note));
}

base::Result<Json> ReopenSharedDocMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(SharedCall s, SharedAt(m));
  TAVRY_ASSIGN_OR_RETURN(std::string shown, TextArg(m.args, 1));
  return Opened(sharing::SharedWithMe(*s.c).ReopenSharedDoc(shown, s.note));
}

// Arguments: folder id, title, scope id.
base::Result<Json> CreateSharedNoteMethod(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string folder, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, ScopeIDArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note,
                         sharing::SharedWithMe(*c).CreateSharedNote(folder, title, scope));
  m.svc.Emit(m.call, "vault:changed");
  return Json(base::Hex(note));
}

// One of the changes of a shared note, the note's id as argument 1; "vault:changed" on success.
base::Result<Json> ChangeShared(
    const MethodCall& m,
    const std::function<base::Result<void>(const sharing::SharedNoteOps&, const vsync::NoteID&)>&
        change) {
  TAVRY_ASSIGN_OR_RETURN(SharedCall s, SharedAt(m));
  TAVRY_RETURN_IF_ERROR(change(sharing::SharedNoteOps(*s.c), s.note));
  m.svc.Emit(m.call, "vault:changed");
  return Json();
}

base::Result<Json> RenameSharedNoteMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 1));
  return ChangeShared(m, [&](const sharing::SharedNoteOps& ops, const vsync::NoteID& note) {
    return ops.RenameSharedNote(title, note);
  });
}

base::Result<Json> MoveSharedNoteMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, TextArg(m.args, 1));
  return ChangeShared(m, [&](const sharing::SharedNoteOps& ops, const vsync::NoteID& note) {
    return ops.MoveSharedNote(folder, note);
  });
}

base::Result<Json> TrashSharedNoteMethod(const MethodCall& m) {
  return ChangeShared(m, [](const sharing::SharedNoteOps& ops, const vsync::NoteID& note) {
    return ops.TrashSharedNote(note);
  });
}

constexpr MethodEntry kSharedMethods[] = {
    {"SharedWithMe", nullptr, {}, SharedWithMeText},
    {"SharedFolders", SharedFoldersMethod, {}},
    {"SharedRole", SharedRoleMethod, {}},
    {"SharedBody", SharedBodyMethod, {}},
    {"OpenSharedNote", SharedBodyMethod, {}},
    {"OpenSharedDoc", OpenSharedDocMethod, {}},
    {"ReopenSharedDoc", ReopenSharedDocMethod, {}},
    {"CreateSharedNote", CreateSharedNoteMethod, {}},
    {"RenameSharedNote", RenameSharedNoteMethod, {}},
    {"MoveSharedNote", MoveSharedNoteMethod, {}},
    {"TrashSharedNote", TrashSharedNoteMethod, {}},
};

}  // namespace

std::span<const MethodEntry> SharedMethods() { return kSharedMethods; }

}  // namespace tavry
