/*
 * Places a folder by walking its path from the top and looking up a live folder at every prefix.
 * ChainAt finds the nearest live folder for a path and hands its id to FolderChain, which does the
 * walk. Both read the maps passed in and keep no state.
 */
#include "membership/rights/chain.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tavry::membership::rights {
namespace {

using reconcile::IsFolderID;
using reconcile::IsLive;

// The id of the live folder at exactly `path`, registered first, then grafted.
std::optional<std::string> LiveAt(const FolderMap& registry, const FolderMap& grafted,
                                  std::string_view path) {
  for (const FolderMap* map : {&registry, &grafted}) {
    for (const auto& [id, entry] : *map) {
      if (IsLive(entry) && entry.path == path) return id;
    }
  }
  return std::nullopt;
}

// May return a deleted entry, so the caller tests IsLive. The pointer leads into one of the maps.
const FolderEntry* Find(const FolderMap& registry, const FolderMap& grafted,
                        const std::string& id) {
  for (const FolderMap* map : {&registry, &grafted}) {
    auto it = map->find(id);
    if (it != map->end()) return &it->second;
  }
  return nullptr;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

Chain FolderChain(const FolderMap& registry, const FolderMap& grafted, std::string_view hex) {
  Chain broken{{}, true};
  if (!IsFolderID(hex)) return broken;
  const std::string id = Lower(hex);
  const FolderEntry* entry = Find(registry, grafted, id);
  if (entry == nullptr) entry = Find(registry, grafted, std::string(hex));
  if (entry == nullptr || !IsLive(*entry)) return broken;

  Chain c;
  const std::string& path = entry->path;
  // For "a/b/c" the prefixes are "a", "a/b" and then the whole path, where `end` is npos. The last
  // step uses the id already in hand; the others need a lookup by path.
  for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
    const std::string_view prefix = std::string_view(path).substr(0, end);
    if (end == std::string::npos) {
      c.steps.push_back({id, path});
      break;
    }
    auto above = LiveAt(registry, grafted, prefix);
    if (!above) return broken;
    c.steps.push_back({Lower(*above), std::string(prefix)});
  }
  return c;
}

// With only "a" live, "a/b/new" is cut to "a/b", then "a", and takes the chain of "a". If "a/b" is
// live but "a" is not, the result is broken; the search does not go on upward.
Chain ChainAt(const FolderMap& registry, const FolderMap& grafted, std::string_view path) {
  while (!path.empty()) {
    if (auto id = LiveAt(registry, grafted, path)) return FolderChain(registry, grafted, *id);
    const size_t slash = path.rfind('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
  return {};
}

}  // namespace tavry::membership::rights
