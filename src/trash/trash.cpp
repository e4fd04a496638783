#include "trash/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/remove_beneath.h"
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

// The trash's own folder, relative to the vault.
constexpr std::string_view kTrashRel = ".tavry/trash";

std::string InTrash(const std::string& rel) { return std::string(kTrashRel) + "/" + rel; }

// `trash_path` (absolute, strictly below the trash root) as a path relative to the vault.
Result<std::string> TrashRelOf(const std::string& root, const std::string& trash_path) {
  const std::string trash_root = base::CleanPath(TrashRoot(root));
  TAVRY_ASSIGN_OR_RETURN(std::string clean, ConfinedBelow(trash_root, trash_path));
  return InTrash(clean.substr(trash_root.size() + 1));
}

// Every move and deletion here acts below the vault's folder and follows no link: a vault folder
// from an archive, a shared drive or a repository may carry links along '.tavry/trash' or in
// place of a note, and one swapped in between a check and the act would otherwise lead it
// outside the vault. A link met on the way is the refusal of an escape.
Error Refused(const Error& err, const std::string& path) {
  return base::IsLinkRefusal(err) ? Escapes(path) : err;
}

// Existence below the vault: 0 when something is there, ENOENT when not, -1 for a link on the
// way (an escape), another errno otherwise.
int Probe(const std::string& root, const std::string& rel) {
  auto st = base::LstatBeneath(root, rel);
  if (st.ok()) return 0;
  if (base::Is(st.error(), base::ErrNotExist)) return ENOENT;
  if (base::IsLinkRefusal(st.error())) return -1;
  const auto* os = base::As<base::OsErrorNode>(st.error());
  return os != nullptr ? os->errno_value() : EIO;
}

Result<void> MakeFolderOf(const std::string& root, const std::string& rel,
                          const std::string& shown) {
  const std::string dir = base::DirPath(rel);
  if (dir == ".") return base::Ok();
  auto made = base::MakeDirsBeneath(root, dir, 0755);
  if (!made.ok()) return Refused(made.error(), shown);
  return base::Ok();
}

void PruneTrash(const std::string& root, const std::string& from_rel) {
  base::PruneEmptyBeneath(root, base::DirPath(from_rel), kTrashRel);
}

}  // namespace

std::string TrashRoot(const std::string& root) { return base::JoinPath({root, ".tavry", "trash"}); }

Result<std::string> Move(const std::string& root, const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(std::string rel, ConfinedRel(path));
  const std::string first = InTrash(rel);
  TAVRY_RETURN_IF_ERROR(MakeFolderOf(root, first, TrashRoot(root)));
  for (int n = 0; n <= kMaxSiblings; n++) {
    std::string candidate = n == 0 ? first : first + "." + std::to_string(n);
    int probed = Probe(root, candidate);
    if (probed == 0) continue;
    if (probed < 0) return Escapes(base::JoinPath(root, candidate));
    if (probed != ENOENT) return base::OsError("lstat", base::JoinPath(root, candidate), probed);
    auto renamed = base::RenameBeneath(root, rel, candidate, true);
    if (renamed.ok()) return base::JoinPath(root, candidate);
    // Taken between the check and the rename: the next number.
    if (!base::Is(renamed.error(), base::ErrExist)) return Refused(renamed.error(), path);
  }
  return Error::WrapText(
      "trash: no free name for " + rel + " after " + std::to_string(kMaxSiblings) + " tries",
      ErrNoFreeName);
}

void Discard(const std::string& root, const std::string& path) {
  // The trashed item by its vault path, or by its place in the trash as the trash reports it.
  const bool in_trash = base::CleanPath(path).starts_with(base::CleanPath(TrashRoot(root)) + "/");
  auto item = in_trash ? TrashRelOf(root, path) : ConfinedRel(path);
  if (!item.ok()) return;
  const std::string first = in_trash ? *item : InTrash(*item);
  if (!base::RemoveTreeBeneath(root, first).ok()) return;
  for (int n = 1; n <= kMaxSiblings; n++) {
    std::string sibling = first + "." + std::to_string(n);
    if (Probe(root, sibling) != 0) break;
    if (!base::RemoveTreeBeneath(root, sibling).ok()) break;
  }
  PruneTrash(root, first);
}

Result<void> Restore(const std::string& root, const std::string& trash_path,
                     const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(std::string from, TrashRelOf(root, trash_path));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, ConfinedRel(path));
  const std::string target = base::JoinPath(root, rel);
  if (Probe(root, from) < 0) return Escapes(trash_path);
  const int probed = Probe(root, rel);
  if (probed == 0) return base::ErrExist;
  if (probed < 0) return Escapes(target);
  TAVRY_RETURN_IF_ERROR(MakeFolderOf(root, rel, target));
  if (auto renamed = base::RenameBeneath(root, from, rel, true); !renamed.ok()) {
    if (base::Is(renamed.error(), base::ErrExist)) return base::ErrExist;
    return Refused(renamed.error(), trash_path);
  }
  PruneTrash(root, from);
  return base::Ok();
}

Result<void> Remove(const std::string& root, const std::string& trash_path) {
  TAVRY_ASSIGN_OR_RETURN(std::string item, TrashRelOf(root, trash_path));
  auto removed = base::RemoveBeneath(root, item);
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) {
    return Refused(removed.error(), trash_path);
  }
  PruneTrash(root, item);
  return base::Ok();
}

Result<void> Empty(const std::string& root) {
  auto names = base::ReadDirNamesBeneath(root, kTrashRel);
  if (!names.ok()) {
    if (base::Is(names.error(), base::ErrNotExist)) return base::Ok();
    return Refused(names.error(), TrashRoot(root));
  }
  for (const auto& name : *names) {
    auto removed = base::RemoveTreeBeneath(root, InTrash(name));
    if (!removed.ok()) return Refused(removed.error(), TrashRoot(root) + "/" + name);
  }
  return base::Ok();
}

Result<std::vector<Entry>> List(const std::string& root) {
  const std::string trash_root = TrashRoot(root);
  auto top = base::ReadDirNamesBeneath(root, kTrashRel);
  if (!top.ok()) {
    if (base::Is(top.error(), base::ErrNotExist)) return std::vector<Entry>{};
    return Refused(top.error(), trash_root);
  }
  // Depth first in byte order, with an explicit stack: folder depth comes from the disk.
  std::vector<std::string> stack(top->rbegin(), top->rend());
  std::vector<Entry> out;
  while (!stack.empty()) {
    std::string rel = std::move(stack.back());
    stack.pop_back();
    auto st = base::LstatBeneath(root, InTrash(rel));
    if (!st.ok()) continue;
    if (S_ISDIR(st->st_mode)) {
      auto names = base::ReadDirNamesBeneath(root, InTrash(rel));
      if (!names.ok()) continue;
      for (auto it = names->rbegin(); it != names->rend(); ++it) stack.push_back(rel + "/" + *it);
      continue;
    }
    Entry e;
    e.name = base::BasePath(rel);
    e.is_note = notefile::IsNote(e.name);
    e.abs = trash_root + "/" + rel;
    e.rel = std::move(rel);
    e.size = st->st_size;
    e.mod_time = base::ModTimeMillis(*st);
    out.push_back(std::move(e));
  }
  return out;
}

void PruneEmptyUnder(const std::string& root, const std::string& folder) {
  const std::string r = base::CleanPath(root);
  const std::string dir = base::CleanPath(folder);
  if (!dir.starts_with(r + "/")) return;
  base::PruneEmptyBeneath(r, std::string_view(dir).substr(r.size() + 1), "");
}

}  // namespace tavry::trash
