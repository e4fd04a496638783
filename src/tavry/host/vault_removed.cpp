// The folders that vaults taken off this device left behind, and clearing them away.
#include <filesystem>

#include "base/fs.h"
#include "base/path.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/vault_folders.h"
#include "tavry/host/vault_lookup.h"
#include "tavry/host/vault_removal.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

// Whether `path` is an entry of `dir` itself, not `dir` or anything further down or outside.
bool DirectlyIn(const std::string& dir, const std::string& path) {
  std::string rel = std::filesystem::path(path).lexically_relative(dir).generic_string();
  return !rel.empty() && rel != "." && rel.rfind("..", 0) != 0 &&
         rel.find('/') == std::string::npos;
}

}  // namespace

std::vector<std::string> VaultFolders::RemovedVaultPaths() const {
  std::vector<std::string> candidates;
  if (auto dir = VaultsDir(); dir.ok()) candidates = SubFolders(*dir);
  for (std::string& recent : RecentVaults()) candidates.push_back(std::move(recent));
  std::vector<std::string> removed;
  for (std::string& path : candidates) {
    if (std::find(removed.begin(), removed.end(), path) != removed.end()) continue;
    if (ReadRevoked(path)) removed.push_back(std::move(path));
  }
  return removed;
}

base::Result<void> VaultFolders::ClearRemovedVault(const std::string& folder) {
  // The page's path, cleaned, so that a ".." in it cannot point the deletion elsewhere.
  const std::string path = AbsolutePath(folder);
  if (!ReadRevoked(path)) {
    return base::Error::New("that vault has not been removed from this device");
  }
  if (host_.RuntimeByRoot(path) != nullptr) {
    return base::Error::New("that vault is open");
  }
  ForgetVault(path);
  // Anything else in the folder was put there by the user after the wipe, and stays with it.
  if (auto dir = VaultsDir();
      dir.ok() && DirectlyIn(base::CleanPath(*dir), path) && OnlyRevocationLeft(path)) {
    TAVRY_RETURN_IF_ERROR(base::RemoveAll(path));
  }
  host_.Broadcast("vaults:changed");
  return {};
}

}  // namespace tavry
