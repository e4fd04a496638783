/*
 * Builds paths from one map of live entries: LiveTreeFolders filters it, LimitedPathOf joins
 * confined names from it, and FreePath settles clashes through a set the caller keeps across
 * calls.
 */
#include "sharing/limited_paths.h"

#include <fmt/format.h>

#include "base/path.h"
#include "membership/vault/membership_repair.h"

namespace tavry::sharing {

LiveFolders LiveTreeFolders(const notedoc::Reader& manifest) {
  LiveFolders live = notedoc::ScopeTree(manifest);
  std::erase_if(live, [](const auto& entry) { return !entry.second.live; });
  return live;
}

std::string ConfinedName(std::string_view name, std::string_view id) {
  // The view is given its length, 2, because one built from the bare literal would stop at the NUL
  // and miss that byte.
  const bool plain = base::IsOneElement(name) && !name.starts_with('.') &&
                     name.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos;
  return plain ? std::string(name) : membership::ShortID(id);
}

std::string LimitedPathOf(std::string_view id, const LiveFolders& live) {
  auto own = live.find(std::string(id));
  if (own == live.end()) return "";
  std::string path;
  auto append = [&path](const std::string& name) {
    if (!path.empty()) path += '/';
    path += name;
  };
  for (const std::string& above : own->second.chain) {
    if (auto it = live.find(above); it != live.end()) append(ConfinedName(it->second.name, above));
  }
  append(ConfinedName(own->second.name, own->first));
  return path;
}

bool ChainIsLive(std::string_view id, const LiveFolders& live) {
  auto own = live.find(std::string(id));
  if (own == live.end()) return false;
  for (const std::string& above : own->second.chain) {
    if (!live.contains(above)) return false;
  }
  return true;
}

std::string FreePath(const std::string& path, std::set<std::string>& used) {
  // An empty path stands for a folder that is not live; recorded, it would turn the next one into
  // " (2)".
  if (path.empty()) return path;
  std::string candidate = path;
  // Numbers go on the original path, so with "Plans" and "Plans (2)" used the result is "Plans
  // (3)".
  for (int n = 2; used.contains(candidate); ++n) candidate = fmt::format("{} ({})", path, n);
  used.insert(candidate);
  return candidate;
}

}  // namespace tavry::sharing
