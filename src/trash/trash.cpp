#include "trash/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/resolve_links.h"
#include "notefile/notefile.h"

namespace tavry::trash {
namespace {

using base::Error;
using base::Result;

// Numbered names tried before giving up; far more than any trash holds for one path.
constexpr int kMaxSiblings = 10000;

Error Escapes(const std::string& path) {
  return Error::WrapText("path escapes trash: " + path, ErrEscapesTrash);
}

// `path` cleaned as a vault path, refused when it leaves the vault or names its root.
Result<std::string> ConfinedRel(const std::string& path) {
  std::string rel = base::CleanPath(path);
  if (rel == "." || rel == ".." || rel.starts_with("../") || rel.starts_with("/")) {
    return Escapes(path);
  }
  return rel;
}

// `path` cleaned, refused unless it lies strictly below `folder`.
Result<std::string> ConfinedBelow(const std::string& folder, const std::string& path) {
  std::string clean = base::CleanPath(path);
  if (!clean.starts_with(folder + "/")) return Escapes(path);
  return clean;
}

// Existence by lstat: 0 when something is there, ENOENT when not, another errno otherwise.
int Probe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return 0;
  return errno == ENOTDIR ? ENOENT : errno;
}

// The trash as it lies on disk, refused when links along '.tavry/trash' lead anywhere else: a
// vault folder from an archive, a shared drive or a repository may carry such links, and every
// move and deletion here would then act outside the vault.
Result<std::string> RealTrash(const std::string& root) {
  if (!base::NoLinksAlong(root, ".tavry/trash")) return Escapes(TrashRoot(root));
  return base::JoinPath({base::RealPath(root), ".tavry", "trash"});
}

// Refuses `item` (at or below the trash root) unless the folder holding it leads, on disk, to the
// real trash or below it. The item itself is acted on without following it.
Result<void> InTrashOnDisk(const std::string& root, const std::string& item) {
  TAVRY_ASSIGN_OR_RETURN(std::string real, RealTrash(root));
  if (!base::PathWithin(base::ResolveLinks(base::DirPath(item)), real)) return Escapes(item);
  return base::Ok();
}

// Refuses `path` in the vault unless the folder holding it leads, on disk, inside the vault.
Result<void> InVaultOnDisk(const std::string& root, const std::string& path) {
  if (!base::PathWithin(base::ResolveLinks(base::DirPath(path)), base::RealPath(root))) {
    return Escapes(path);
  }
  return base::Ok();
}

void PruneTrash(const std::string& root, const std::string& from) {
  PruneEmptyUnder(TrashRoot(root), base::DirPath(from));
}

}  // namespace

std::string TrashRoot(const std::string& root) { return base::JoinPath({root, ".tavry", "trash"}); }

Result<std::string> Move(const std::string& root, const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(std::string rel, ConfinedRel(path));
  std::string source = base::JoinPath(root, rel);
  std::string first = base::JoinPath(TrashRoot(root), rel);
  TAVRY_RETURN_IF_ERROR(InVaultOnDisk(root, source));
  TAVRY_RETURN_IF_ERROR(InTrashOnDisk(root, first));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(first), 0755));
  for (int n = 0; n <= kMaxSiblings; n++) {
    std::string candidate = n == 0 ? first : first + "." + std::to_string(n);
    int probed = Probe(candidate);
    if (probed == 0) continue;
    if (probed != ENOENT) return base::OsError("lstat", candidate, probed);
    auto renamed = base::RenameNoReplace(source, candidate);
    if (renamed.ok()) return candidate;
    // Taken between the check and the rename: the next number.
    if (!base::Is(renamed.error(), base::ErrExist)) return renamed.error();
  }
  return Error::WrapText(
      "trash: no free name for " + rel + " after " + std::to_string(kMaxSiblings) + " tries",
      ErrNoFreeName);
}

void Discard(const std::string& root, const std::string& path) {
  auto rel = ConfinedRel(path);
  if (!rel.ok()) return;
  std::string item = base::JoinPath(TrashRoot(root), *rel);
  if (!InTrashOnDisk(root, item).ok()) return;
  (void)base::RemoveAll(item);
  for (int n = 1; n <= kMaxSiblings; n++) {
    std::string sibling = item + "." + std::to_string(n);
    if (Probe(sibling) != 0) break;
    (void)base::RemoveAll(sibling);
  }
  PruneTrash(root, item);
}

Result<void> Restore(const std::string& root, const std::string& trash_path,
                     const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(std::string from, ConfinedBelow(TrashRoot(root), trash_path));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, ConfinedRel(path));
  std::string target = base::JoinPath(root, rel);
  TAVRY_RETURN_IF_ERROR(InTrashOnDisk(root, from));
  TAVRY_RETURN_IF_ERROR(InVaultOnDisk(root, target));
  if (Probe(target) == 0) return base::ErrExist;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(target), 0755));
  if (auto renamed = base::RenameNoReplace(from, target); !renamed.ok()) {
    if (base::Is(renamed.error(), base::ErrExist)) return base::ErrExist;
    return renamed;
  }
  PruneTrash(root, from);
  return base::Ok();
}

Result<void> Remove(const std::string& root, const std::string& trash_path) {
  TAVRY_ASSIGN_OR_RETURN(std::string item, ConfinedBelow(TrashRoot(root), trash_path));
  TAVRY_RETURN_IF_ERROR(InTrashOnDisk(root, item));
  auto removed = base::Remove(item);
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  PruneTrash(root, item);
  return base::Ok();
}

Result<void> Empty(const std::string& root) {
  std::string trash_root = TrashRoot(root);
  TAVRY_RETURN_IF_ERROR(RealTrash(root));
  auto names = base::ReadDirNames(trash_root);
  if (!names.ok()) {
    if (base::Is(names.error(), base::ErrNotExist)) return base::Ok();
    return names.error();
  }
  for (const auto& name : *names) TAVRY_RETURN_IF_ERROR(base::RemoveAll(trash_root + "/" + name));
  return base::Ok();
}

Result<std::vector<Entry>> List(const std::string& root) {
  std::string trash_root = TrashRoot(root);
  TAVRY_RETURN_IF_ERROR(RealTrash(root));
  std::vector<Entry> out;
  (void)base::WalkTree(
      trash_root,
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return true;
        Entry e;
        e.name = base::BasePath(rel);
        e.is_note = notefile::IsNote(e.name);
        e.rel = rel;
        e.abs = trash_root + "/" + rel;
        e.size = st.st_size;
        e.mod_time = base::ModTimeMillis(st);
        out.push_back(std::move(e));
        return false;
      },
      base::WalkErrors::kSkip);
  return out;
}

void PruneEmptyUnder(const std::string& root, const std::string& folder) {
  std::string r = base::CleanPath(root);
  std::string dir = base::CleanPath(folder);
  while (dir != r && dir.starts_with(r + "/")) {
    if (rmdir(dir.c_str()) != 0) return;
    dir = base::DirPath(dir);
  }
}

}  // namespace tavry::trash
