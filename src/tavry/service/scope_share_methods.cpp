// Putting notes and folders into scopes from the page, and taking them out again: founding a
// scope, sharing or unsharing a note (its own, "direct" reason) or a folder, taking a person out
// of a scope, and how many changes wait in quarantine. Whatever shares marks "sharing" first,
// also when the call then fails.
#include <string>

#include "base/crypto.h"
#include "reconcile/coordinator/coordinator.h"
#include "sharing/note_sharing.h"
#include "sharing/note_unsharing.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/scope_removal.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

constexpr char kSharing[] = "sharing";

// Argument: the scope's name.
base::Result<Json> CreateScopeMethod(const MethodCall& m) {
  MarkUsed(kSharing);
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, sharing::ScopeFounding(*c).CreateScope(name));
  return Json(base::Hex(scope));
}

base::Result<Json> QuarantinedChangesMethod(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  return Json(c == nullptr ? 0 : sharing::QuarantinedChanges(*c));
}

// Arguments: the note's path, the scope id; the coordinator, then the note, then the scope.
template <typename Change>
base::Result<Json> NoteIntoScope(const MethodCall& m, const Change& change) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath at, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteAtPath(*at.c, at.path));
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, ScopeIDArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(change(*at.c, note, scope));
  return Json();
}

base::Result<Json> ShareNoteMethod(const MethodCall& m) {
  MarkUsed(kSharing);
  return NoteIntoScope(
      m, [](reconcile::Coordinator& c, const vsync::NoteID& note, const vsync::ScopeID& scope) {
        return sharing::NoteSharing(c).ShareNote(note, scope);
      });
}

base::Result<Json> UnshareNoteMethod(const MethodCall& m) {
  return NoteIntoScope(
      m, [](reconcile::Coordinator& c, const vsync::NoteID& note, const vsync::ScopeID& scope) {
        return sharing::NoteUnsharing(c).UnshareNote(note, scope);
      });
}

// Arguments: the folder's path, the scope id.
template <typename Change>
base::Result<Json> FolderIntoScope(const MethodCall& m, const Change& change) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath at, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, ScopeIDArg(m.args, 1));
  sharing::ScopeFolders* folders = sharing::ScopeFolders::Of(*at.c);
  if (folders == nullptr) return ErrNoDeviceSync;
  TAVRY_RETURN_IF_ERROR(change(*folders, at.path, scope));
  return Json();
}

base::Result<Json> ShareFolderMethod(const MethodCall& m) {
  MarkUsed(kSharing);
  return FolderIntoScope(m, [](sharing::ScopeFolders& f, const std::string& path,
                               const vsync::ScopeID& scope) { return f.ShareFolder(path, scope); });
}

base::Result<Json> UnshareFolderMethod(const MethodCall& m) {
  return FolderIntoScope(
      m, [](sharing::ScopeFolders& f, const std::string& path, const vsync::ScopeID& scope) {
        return f.UnshareFolder(path, scope);
      });
}

// Arguments: the scope id, the member's user id (hex).
base::Result<Json> RemoveShareMemberMethod(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, ScopeIDArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string member, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(sharing::RevokeFromScope(*c, member, scope));
  return Json();
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kScopeShareMethods[] = {
    {"CreateScope", CreateScopeMethod, {}},
    {"QuarantinedChanges", QuarantinedChangesMethod, {}},
    {"ShareNote", ShareNoteMethod, kFirst},
    {"UnshareNote", UnshareNoteMethod, kFirst},
    {"ShareFolder", ShareFolderMethod, kFirst},
    {"UnshareFolder", UnshareFolderMethod, kFirst},
    {"RemoveShareMember", RemoveShareMemberMethod, {}},
};

}  // namespace

std::span<const MethodEntry> ScopeShareMethods() { return kScopeShareMethods; }

}  // namespace tavry
