// Where a path leads on disk once symbolic links are followed, for confining what the program
// touches to a folder: a link may point anywhere, and what it leads to must stay inside too.
//
//   if (!base::PathWithin(base::ResolveLinks(root + "/.tavry/trash"), real_trash)) ...
//
// Thread safety: reads the file system only; any thread.
#ifndef TAVRY_BASE_RESOLVE_LINKS_H_
#define TAVRY_BASE_RESOLVE_LINKS_H_

#include <string>

namespace tavry::base {

// The deepest existing ancestor of `path` (itself included) with symbolic links resolved, followed
// by the part that does not exist yet. A dangling link is followed to where it points, so that a
// file made through it is judged by where it would land. `path` is absolute.
std::string ResolveLinks(const std::string& path);

// `path` with links resolved (realpath), or `path` itself when that fails.
std::string RealPath(const std::string& path);

// Whether '<root>/<rel>' leads on disk to '<real root>/<rel>': no link along `rel` points
// anywhere else. For the program's own folders inside a vault, which must lie where they seem to.
bool NoLinksAlong(const std::string& root, const std::string& rel);

// Whether `path` is `root` or lies below it, comparing clean absolute paths as text.
bool PathWithin(const std::string& path, const std::string& root);

// Whether what the open descriptor names lies within `real_root` (a path with links resolved).
// A check by path before an open can be raced by a link swapped in between; the descriptor
// cannot. False when the system does not say where the descriptor leads.
bool FdWithin(int fd, const std::string& real_root);

}  // namespace tavry::base

#endif  // TAVRY_BASE_RESOLVE_LINKS_H_
