#include "base/remove_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/beneath_fs.h"
#include "base/open_beneath.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::base {
namespace {

std::string Full(const std::string& root, std::string_view rel) {
  return root + "/" + std::string(rel);
}

// Unlinks the entry `rel` (a folder when `dir`) through its parent opened below `root_fd`.
Result<void> UnlinkBeneath(int root_fd, const std::string& root, std::string_view rel, bool dir) {
  std::string leaf;
  auto parent = OpenParentBeneath(root_fd, rel, leaf);
  if (!parent.ok()) return parent.error();
  if (unlinkat(parent->get(), leaf.c_str(), dir ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
    return OsError("remove", Full(root, rel), errno);
  }
  return Ok();
}

}  // namespace

Result<void> RemoveTreeBeneath(const std::string& root, std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Fd root_fd, OpenFolder(root));
  // An explicit stack: folder depth comes from the disk and must not bound the call stack.
  struct Pending {
    std::string rel;
    bool listed;
  };
  std::vector<Pending> stack{{std::string(rel), false}};
  while (!stack.empty()) {
    Pending top = stack.back();
    auto st = LstatBeneath(root, top.rel);
    if (!st.ok()) {
      stack.pop_back();
      if (Is(st.error(), ErrNotExist)) continue;
      return st.error();
    }
    const bool dir = S_ISDIR(st->st_mode);
    if (!dir || top.listed) {
      stack.pop_back();
      TAVRY_RETURN_IF_ERROR(UnlinkBeneath(root_fd.get(), root, top.rel, dir));
      continue;
    }
    stack.back().listed = true;
    TAVRY_ASSIGN_OR_RETURN(auto names, ReadDirNamesBeneath(root, top.rel));
    for (const auto& name : names) stack.push_back({top.rel + "/" + name, false});
  }
  return Ok();
}

void PruneEmptyBeneath(const std::string& root, std::string_view rel, std::string_view stop) {
  auto root_fd = OpenFolder(root);
  if (!root_fd.ok()) return;
  std::string dir = CleanPath(std::string(rel));
  const std::string below = stop.empty() ? "" : CleanPath(std::string(stop)) + "/";
  while (dir != "." && dir.starts_with(below) && dir.size() > below.size()) {
    // AT_REMOVEDIR never follows a link at the end: one there fails with ENOTDIR and stops.
    if (!UnlinkBeneath(root_fd->get(), root, dir, true).ok()) return;
    dir = DirPath(dir);
  }
}

}  // namespace tavry::base
