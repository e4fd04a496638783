// Lexical handling of forward-slash paths (vault-relative paths, links). Nothing here touches the
// file system; a path is only text.
//
//   Clean("a//b/../c/")   // "a/c"
//   Join("notes", "x.md") // "notes/x.md"
//   Base("a/b/")          // "b"
#ifndef TAVRY_BASE_PATH_H_
#define TAVRY_BASE_PATH_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavry::base {

// The shortest path equal to `p` by purely lexical processing: repeated slashes become one, "."
// elements go, ".." removes the element before it (at the root it is dropped; in a relative path
// leading ".." stay), a trailing slash goes. The empty path cleans to ".".
std::string CleanPath(std::string_view p);

// The non-empty elements joined with slashes and cleaned; "" when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);
inline std::string JoinPath(std::string_view a, std::string_view b) { return JoinPath({a, b}); }

// The last element after trailing slashes are removed: "" gives ".", "/" gives "/".
std::string BasePath(std::string_view p);

// Everything up to the last element, cleaned: "a/b" gives "a", "b" gives ".".
std::string DirPath(std::string_view p);

// The extension of the last element: from its last dot, or "" when it has none.
std::string_view ExtPath(std::string_view p);

// Whether `name` names exactly one folder entry: not empty, not "." or "..", no "/".
bool IsOneElement(std::string_view name);

// Whether `pred` holds for an element of `p`, the text between two slashes (empty ones included).
template <typename Pred>
bool AnyPathElement(std::string_view p, Pred pred) {
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    if (pred(p.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_PATH_H_
