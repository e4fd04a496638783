// Walks of folder directories for the folder pass and for folders changed on disk.
//
// Thread safety: plain functions over the file system.
#ifndef TAVRY_RECONCILE_FOLDERS_DISK_WALK_H_
#define TAVRY_RECONCILE_FOLDERS_DISK_WALK_H_

#include <string>
#include <vector>

namespace tavry::reconcile {

// The note files under `dir`, relative to it, hidden subdirectories not entered (`dir` itself is
// walked whatever its name). Unreadable entries are passed over.
std::vector<std::string> NoteFilesIn(const std::string& dir);
// Removes every empty directory of the tree at `dir`, `dir` included, children first; a directory
// that still holds anything stays, silently.
void RemoveEmptyDirs(const std::string& dir);
// The same below `dir`, which stays.
void RemoveEmptyDirsBelow(const std::string& dir);
// Whether `path` is an existing directory (a link to one is not).
bool IsDir(const std::string& path);
// Whether `rel` below `root` is an existing directory reached following no link (one with a link
// on the way is not).
bool IsDir(const std::string& root, const std::string& rel);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_FOLDERS_DISK_WALK_H_
