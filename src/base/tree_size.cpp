#include "base/tree_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <vector>

#include "base/worker_pool.h"

namespace tavry::base {
namespace {

struct Listing {
  TreeSize files;
  std::vector<std::string> dirs;  // full paths of the folders inside
};

// One folder's own files and its sub-folders. The root may be a link to a folder; a folder met
// inside never is followed (O_NOFOLLOW), even when one replaced it since it was listed.
Listing List(const std::string& dir, bool root) {
  Listing out;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW);
  const int fd = open(dir.c_str(), flags);
  if (fd < 0) return out;
  std::unique_ptr<DIR, int (*)(DIR*)> d(fdopendir(fd), closedir);
  if (!d) {
    close(fd);
    return out;
  }
  while (struct dirent* e = readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type == DT_DIR) {
      out.dirs.push_back(dir + "/" + e->d_name);
      continue;
    }
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.dirs.push_back(dir + "/" + e->d_name);
      continue;
    }
    ++out.files.files;
    out.files.bytes += st.st_size;
  }
  return out;
}

}  // namespace

TreeSize SizeOfTree(const std::string& root) {
  Listing top = List(root, true);
  TreeSize total = top.files;
  std::vector<std::string> level = std::move(top.dirs);
  // Depth by depth, so no walk of a deep tree recurses and each depth's folders are listed at once.
  while (!level.empty()) {
    std::vector<Listing> listed(level.size());
    ParallelFor(level.size(), [&](size_t i) { listed[i] = List(level[i], false); });
    std::vector<std::string> next;
    for (Listing& l : listed) {
      total.files += l.files.files;
      total.bytes += l.files.bytes;
      for (std::string& d : l.dirs) next.push_back(std::move(d));
    }
    level = std::move(next);
  }
  return total;
}

}  // namespace tavry::base
