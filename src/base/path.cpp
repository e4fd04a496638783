/*
 * Works on slash-separated paths as text, with CleanPath as the shared normaliser: JoinPath and
 * DirPath build a rough path and let it settle slashes and dots, while BasePath, ExtPath and
 * IsOneElement look at the text directly.
 */
#include "base/path.h"

namespace tavry::base {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out;
  out.reserve(p.size());
  if (rooted) out += '/';
  // `floor` is where ".." may no longer back up: past the root, or past leading ".." elements.
  size_t floor = out.size();
  size_t i = rooted ? 1 : 0;
  while (i < p.size()) {
    size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    std::string_view elem = p.substr(i, end - i);
    i = end + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        size_t cut = out.rfind('/');
        // Drops the last element with its slash but never goes below floor: "a/b/.." is cut at 1
        // to "a", while "/a/.." finds its slash at 0, below floor 1, and keeps "/".
        out.resize(cut == std::string::npos || cut < floor ? floor : cut);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // Protects this ".." from the next one, so "../.." stays whole instead of cancelling out.
        floor = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out += '/';
    out += elem;
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  return any ? CleanPath(joined) : "";
}

std::string BasePath(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  return std::string(p);
}

std::string DirPath(std::string_view p) {
  size_t slash = p.rfind('/');
  // The slash is kept so that "/a" gives "/"; cut before it, the root would be lost and clean to
  // ".".
  return CleanPath(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1));
}

// The result is a view into the caller's text and must not outlive it.
std::string_view ExtPath(std::string_view p) {
  for (size_t i = p.size(); i > 0; i--) {
    if (p[i - 1] == '/') break;
    if (p[i - 1] == '.') return p.substr(i - 1);
  }
  return {};
}

bool IsOneElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace tavry::base
