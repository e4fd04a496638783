/*
 * Resolves paths to where they lead on disk and tests containment on the result. ResolveLinks does
 * the walking, NoLinksAlong compares its answer with the path expected, and FdWithin applies
 * PathWithin to the name the kernel gives an open descriptor. Nothing is cached, so an answer
 * holds for the moment of the call.
 */
#include "base/resolve_links.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/path.h"

namespace tavry::base {
namespace {

// Links followed before a path counts as unresolvable (the system's own limit).
constexpr int kMaxLinks = 40;

}  // namespace

std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    std::string head = current;
    std::string tail;
    char real[PATH_MAX];
    std::string next;
    // Tries ever shorter heads while the part cut off gathers in `tail`: when only /v exists,
    // /v/a/b ends as the real path of /v joined with a/b.
    while (next.empty()) {
      if (realpath(head.c_str(), real) != nullptr)
        return tail.empty() ? std::string(real) : JoinPath(real, tail);
      struct stat st;
      if (links < kMaxLinks && lstat(head.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ssize_t n = readlink(head.c_str(), real, sizeof real - 1);
        if (n > 0) {
          std::string target(real, static_cast<size_t>(n));
          // A relative target counts from the folder that holds the link, not from the working
          // directory.
          if (!target.starts_with('/')) target = JoinPath(DirPath(head), target);
          next = CleanPath(tail.empty() ? target : JoinPath(target, tail));
          break;
        }
      }
      std::string parent = DirPath(head);
      if (parent == head) return current;
      tail = tail.empty() ? BasePath(head) : JoinPath(BasePath(head), tail);
      head = parent;
    }
    current = next;
  }
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

bool NoLinksAlong(const std::string& root, const std::string& rel) {
  return ResolveLinks(JoinPath(root, rel)) == JoinPath(RealPath(root), rel);
}

bool FdWithin(int fd, const std::string& real_root) {
  std::string link(PATH_MAX, '\0');
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link.data(), link.size());
  // readlink cuts a long target without an error, so a full buffer may hold only part of the path
  // and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
  link.resize(static_cast<size_t>(n));
  return PathWithin(link, real_root);
}

bool PathWithin(const std::string& path, const std::string& root) {
  // The '/' after the root keeps /vault2 out of /vault.
  return path == root ||
         (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') ||
         root == "/";
}

}  // namespace tavry::base
