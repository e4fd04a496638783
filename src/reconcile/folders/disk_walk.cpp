/*
 * Lists and prunes directory trees with base::WalkTree, whose callback returns whether to enter a
 * directory, and tests for directories without following a final link.
 */
#include "reconcile/folders/disk_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/path.h"
#include "notefile/notefile.h"

namespace tavry::reconcile {

std::vector<std::string> NoteFilesIn(const std::string& dir) {
  std::vector<std::string> files;
  (void)base::WalkTree(
      dir,
      [&files](const std::string& rel, const struct stat& st) {
        // The leading dot is tested on the last path component, so "a/.git" is not entered while
        // "a/b" is.
        if (S_ISDIR(st.st_mode)) return base::BasePath(rel)[0] != '.';
        if (S_ISREG(st.st_mode) && notefile::IsNote(rel)) files.push_back(rel);
        return false;
      },
      base::WalkErrors::kSkip);
  return files;
}

void RemoveEmptyDirs(const std::string& dir) {
  RemoveEmptyDirsBelow(dir);
  (void)::rmdir(dir.c_str());
}

void RemoveEmptyDirsBelow(const std::string& dir) {
  std::vector<std::string> dirs;
  (void)base::WalkTree(
      dir,
      [&](const std::string& rel, const struct stat& st) {
        if (!S_ISDIR(st.st_mode)) return false;
        dirs.push_back(dir + "/" + rel);
        return true;
      },
      base::WalkErrors::kSkip);
  // A directory is listed before those inside it, so going backwards removes "a/b" before "a".
  // rmdir refuses a directory with content, which is why its result can be ignored.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) (void)::rmdir(it->c_str());
}

bool IsDir(const std::string& path) {
  auto st = base::Lstat(path);
  return st.ok() && S_ISDIR(st->st_mode);
}

bool IsDir(const std::string& root, const std::string& rel) {
  auto st = base::LstatBeneath(root, rel);
  return st.ok() && S_ISDIR(st->st_mode);
}

}  // namespace tavry::reconcile
