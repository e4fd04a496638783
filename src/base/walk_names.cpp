/*
 * Walks a tree with a stack of entries still to visit. Each folder is listed in full and sorted,
 * and its children are pushed when the visitor agrees to enter, so they come before the folder's
 * remaining siblings.
 */
#include "base/walk_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace tavry::base {
namespace {

struct Entry {
  std::string rel;
  bool is_dir = false;
};

// The folder's entries typed, in byte order of their names; none when it cannot be listed.
std::vector<Entry> Listed(const std::string& root, const std::string& rel) {
  std::vector<Entry> entries;
  const std::string dir = rel.empty() ? root : root + "/" + rel;
  // Closes the folder on every way out; unique_ptr skips the deleter when opendir returned null.
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return entries;
  while (struct dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    // Following these would list the same folder again or climb out of the tree.
    if (name == "." || name == "..") continue;
    Entry entry{rel.empty() ? std::string(name) : rel + "/" + std::string(name), false};
    // Some file systems leave the type out; lstat reports a link as itself, matching DT_LNK, which
    // is no folder either.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (lstat((root + "/" + entry.rel).c_str(), &st) != 0) continue;
      entry.is_dir = S_ISDIR(st.st_mode);
    } else {
      entry.is_dir = e->d_type == DT_DIR;
    }
    entries.push_back(std::move(entry));
  }
  // Siblings share the same prefix, so comparing whole relative paths orders them by name.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.rel < b.rel; });
  return entries;
}

}  // namespace

void WalkNames(const std::string& root,
               const std::function<bool(const std::string& rel, bool is_dir)>& visit) {
  std::vector<Entry> pending;
  // Pushed in reverse so they come off in byte order.
  auto push_children = [&](const std::string& rel) {
    std::vector<Entry> children = Listed(root, rel);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back(std::move(*it));
  };
  push_children("");
  while (!pending.empty()) {
    // Taken off before the children are pushed, which may reallocate the vector and must go on
    // top.
    Entry top = std::move(pending.back());
    pending.pop_back();
    // The visitor runs for files too, but its answer counts just for folders.
    if (visit(top.rel, top.is_dir) && top.is_dir) push_children(top.rel);
  }
}

}  // namespace tavry::base
