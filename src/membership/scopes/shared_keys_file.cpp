/*
 * Hands out one ScopeKeysFile per folder from a process-wide map of weak pointers, so a file lives
 * only as long as its users.
 */
#include "membership/scopes/shared_keys_file.h"

#include <filesystem>
#include <map>

#include "base/mutex.h"

namespace tavry::membership {
namespace {

std::string Canonical(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(dir, ec);
  return ec ? dir : resolved.string();
}

}  // namespace

std::shared_ptr<ScopeKeysFile> SharedScopeKeysFile(const std::string& dir) {
  static base::Mutex mu;
  static auto* files = new std::map<std::string, std::weak_ptr<ScopeKeysFile>>();
  const std::string key = Canonical(dir);
  base::MutexLock lock(mu);
  // The cleanup below spares this key although its entry is expired: slot refers to that entry,
  // and erasing it would leave the later assignment writing to freed memory.
  std::weak_ptr<ScopeKeysFile>& slot = (*files)[key];
  if (std::shared_ptr<ScopeKeysFile> held = slot.lock()) return held;
  // Folders come and go with the vaults opened: drop the slots nobody holds any more.
  std::erase_if(*files,
                [&](const auto& entry) { return entry.second.expired() && entry.first != key; });
  auto made = std::make_shared<ScopeKeysFile>(dir);
  slot = made;
  return made;
}

}  // namespace tavry::membership
