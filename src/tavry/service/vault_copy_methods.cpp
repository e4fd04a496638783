// What the editor asks of the window's vault copy (read-only, may comment, daily notes there),
// and comment threads of a restored note attached again to the passage they quote.
#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "sharing/limited_copy.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// A limited copy held at reader or commenter; false without a coordinator.
base::Result<Json> VaultReadOnlyMethod(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  return Json(c != nullptr && sharing::LimitedCopy(*c).ReadOnly());
}

base::Result<Json> VaultMayCommentMethod(const MethodCall& m) {
  std::shared_ptr<reconcile::Coordinator> c = m.svc.CoordinatorOf(m.call);
  return Json(c != nullptr && sharing::LimitedCopy(*c).MayComment());
}

// While the coordinator is still opening the folder is offered: a full copy, which most are,
// always holds it.
base::Result<Json> DailyNotesAvailableMethod(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) return Json(false);
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr) return Json(true);
  const std::string folder = rt->v->settings().CurrentSettings().daily_notes_folder;
  return Json(sharing::LimitedCopy(*c).DailyNotesFolderHeld(folder));
}

// Argument: the note's path; how many threads were attached again.
base::Result<Json> ReattachRestoredThreadsMethod(const MethodCall& m) {
  if (m.svc.CoordinatorOf(m.call) == nullptr) return Json(0);
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  reconcile::Reattached done = a.c->comments().ReattachByQuote(a.path);
  TAVRY_RETURN_IF_ERROR(done.error);
  return Json(done.count);
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kVaultCopyMethods[] = {
    {"VaultReadOnly", VaultReadOnlyMethod, {}},
    {"VaultMayComment", VaultMayCommentMethod, {}},
    {"DailyNotesAvailable", DailyNotesAvailableMethod, {}},
    {"ReattachRestoredThreads", ReattachRestoredThreadsMethod, kFirst},
};

}  // namespace

std::span<const MethodEntry> VaultCopyMethods() { return kVaultCopyMethods; }

}  // namespace tavry
