// A walk over a folder tree that types each entry from the folder listing itself, so that a
// walk which only needs to know folders from files costs no status read per entry.
//
//   WalkNames(root, [&](const std::string& rel, bool is_dir) { return is_dir; });
//
// Thread safety: reads the file system only; any thread.
#ifndef TAVRY_BASE_WALK_NAMES_H_
#define TAVRY_BASE_WALK_NAMES_H_

#include <functional>
#include <string>

namespace tavry::base {

// Visits every entry below `root` depth first, the names of each folder in byte order, without
// following symbolic links (a link is no folder): `visit` gets the path relative to `root`
// ("/"-separated) and whether the entry is a folder, and for a folder answers whether to go
// inside. An entry the listing does not type is read with lstat. Folders that cannot be listed
// and entries that vanish are passed over; a missing root visits nothing. An explicit stack keeps
// deep trees off the call stack.
void WalkNames(const std::string& root,
               const std::function<bool(const std::string& rel, bool is_dir)>& visit);

}  // namespace tavry::base

#endif  // TAVRY_BASE_WALK_NAMES_H_
