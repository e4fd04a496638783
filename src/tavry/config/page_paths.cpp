/*
 * Refuses page paths in two stages, first by their text and then by the vault's own resolution,
 * with one error for both.
 */
#include "tavry/config/page_paths.h"

#include "base/quote.h"

namespace tavry {

namespace {

bool PlainElements(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Whole elements are compared: "a/../b" is refused, while "a..b" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool PlainBytes(std::string_view path) {
  // Unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and refused
  // as control characters.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return true;
}

}  // namespace

base::Error BadPagePath(std::string_view path) {
  return base::Error::New("not a path in this vault: " + base::Quote(path));
}

base::Result<std::string> PagePath(const vault::Vault& v, std::string_view path) {
  if (path.starts_with('/') || !PlainBytes(path) || !PlainElements(path)) {
    return BadPagePath(path);
  }
  auto clean = v.Confined(path);
  if (!clean.ok() || !v.Abs(*clean).ok()) return BadPagePath(path);
  return *clean;
}

}  // namespace tavry
