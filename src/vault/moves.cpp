// Moving notes and folders, within the vault and into its trash.
#include "vault/moves.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "trash/trash.h"
#include "vault/internal/rel_of_abs.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

namespace {

bool Under(std::string_view path, std::string_view folder) {
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

Result<void> NoteMoves::CommitMove(std::string_view from, std::string_view to) {
  TAVRY_RETURN_IF_ERROR(vault_.Confined(from));
  TAVRY_RETURN_IF_ERROR(vault_.Confined(to));
  TAVRY_ASSIGN_OR_RETURN(std::string from_abs, vault_.Abs(from));
  TAVRY_ASSIGN_OR_RETURN(std::string to_abs, vault_.Abs(to));
  if (vault_.notes().KeepsFiles()) {
    const std::string& root = vault_.Root();
    const std::string from_rel = internal::RelOfAbs(root, from_abs),
                      to_rel = internal::RelOfAbs(root, to_abs);
    TAVRY_RETURN_IF_ERROR(base::MakeDirsBeneath(root, base::DirPath(to_rel), 0755));
    // The destination was checked free by the caller; refusing to replace keeps a race from
    // overwriting a note that appeared meanwhile.
    auto renamed = base::RenameBeneath(root, from_rel, to_rel, true);
    if (!renamed.ok() && !base::Is(renamed.error(), base::ErrNotExist)) return renamed;
  }
  std::string f(from), t(to);
  // The in-memory pins follow the move; a settings save that fails does not undo the move.
  (void)vault_.settings_.UpdatePinned([&](std::vector<std::string>& pins) {
    for (auto& pin : pins) {
      if (Under(pin, f)) pin = t + pin.substr(f.size());
    }
  });
  vault_.links().InvalidateLinks();
  return base::Ok();
}

Result<void> NoteMoves::MoveToTrash(std::string_view path) {
  TAVRY_RETURN_IF_ERROR(vault_.Confined(path));
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(path));
  std::string rel(path);
  bool known = vault_.notes().KnowsNote(rel);
  for (const auto& folder : vault_.notes().ListFolders()) known = known || folder == rel;
  if (vault_.notes().KeepsFiles()) {
    struct stat st;
    if (lstat(abs.c_str(), &st) == 0) {
      TAVRY_RETURN_IF_ERROR(trash::Move(vault_.Root(), base::CleanPath(rel)));
    } else if (!known) {
      return base::OsError("lstat", abs, errno);
    }
  } else if (!known) {
    return Error::WrapText(base::ErrNotExist.Text() + ": " + rel, base::ErrNotExist);
  }
  // The item is in the trash already; a pinned list that cannot be written keeps its entry.
  (void)vault_.settings().Unpin(rel);
  vault_.links().InvalidateLinks();
  return base::Ok();
}

}  // namespace tavry::vault
