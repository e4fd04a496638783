/*
 * Maps vault ids and names to folders by looking at the disk and the recent list at each call;
 * nothing is remembered in between. The id searches go by what a folder's own files say, never by
 * its name. The two path functions first make a folder name of the vault's name, then ask opposite
 * questions: whether a folder without a keyring is there, or which name is still free. They only
 * return a path and create nothing.
 */
#include "tavry/host/vault_lookup.h"

#include <sys/stat.h>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/vault_name.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/revocation.h"

namespace tavry {
namespace {

// Follows links, so a link to a folder counts here, while SubFolders leaves it out.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Presence is enough: a keyring that cannot be parsed still marks the folder as holding a vault.
bool HoldsKeyring(const std::string& root) {
  struct stat st;
  return ::stat(base::JoinPath({root, ".tavry", "keyring.json"}).c_str(), &st) == 0;
}

// The vault's name as a folder name; "" also for "." and "..", which a name from another device
// must not turn into the vaults folder itself or its parent.
std::string FolderNameOf(std::string_view vault_name) {
  std::string folder = reconcile::FolderNameFor(vault_name);
  return folder == "." || folder == ".." ? std::string() : folder;
}

bool NamesVault(const std::string& root, const vsync::VaultID& id) {
  std::optional<vsync::VaultID> there = reconcile::FolderVaultID(root);
  return there && *there == id;
}

}  // namespace

std::optional<vsync::VaultID> ParseVaultHex(std::string_view text) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(base::TrimSpace(text));
  vsync::VaultID id{};
  // Checked before the copy, which must fill the id exactly: 30 digits would give 15 bytes, 34
  // would give 17.
  if (!bytes || bytes->size() != id.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

std::vector<std::string> SubFolders(const std::string& dir) {
  std::vector<std::string> folders;
  auto names = base::ReadDirNames(dir);
  if (!names.ok()) return folders;
  for (const std::string& name : *names) {
    std::string path = base::JoinPath(dir, name);
    auto st = base::Lstat(path);
    if (st.ok() && S_ISDIR(st->st_mode)) folders.push_back(std::move(path));
  }
  return folders;
}

std::string FindVaultByID(const vsync::VaultID& id) {
  for (const std::string& root : RecentVaults()) {
    if (NamesVault(root, id)) return root;
  }
  auto dir = VaultsDir();
  if (!dir.ok()) return "";
  for (const std::string& root : SubFolders(*dir)) {
    if (NamesVault(root, id)) return root;
  }
  return "";
}

std::string FindRevokedVaultByID(const vsync::VaultID& id) {
  const std::string hex = base::Hex(id);
  for (const std::string& root : RecentVaults()) {
    std::optional<Revocation> r = ReadRevoked(root);
    if (r && r->vault_id == hex) return root;
  }
  return "";
}

base::Result<std::string> LeftBehindVaultPath(std::string_view vault_name) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, VaultsDir());
  const std::string folder = FolderNameOf(vault_name);
  if (folder.empty()) return std::string();
  std::string path = base::JoinPath(dir, folder);
  if (!IsFolder(path) || HoldsKeyring(path)) return std::string();
  return path;
}

base::Result<std::string> UniqueVaultPath(std::string_view vault_name) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, VaultsDir());
  std::string base_name = FolderNameOf(vault_name);
  if (base_name.empty()) base_name = "Shared Vault";
  std::string candidate = base::JoinPath(dir, base_name);
  // Each taken candidate is an entry of the folder, so the search ends within its entries.
  for (int n = 2;; ++n) {
    // Lstat does not follow links, so a link whose target is gone still takes the name.
    auto st = base::Lstat(candidate);
    if (!st.ok()) {
      // Only a missing entry means free. Another error ends the search, as trying further numbers
      // could not settle it.
      if (base::Is(st.error(), base::ErrNotExist)) return candidate;
      return st.error();
    }
    // n numbers the next candidate, not the one just tested. With "Plans" and "Plans 2" taken, n =
    // 2 tests "Plans", n = 3 tests "Plans 2", and n = 4 finds "Plans 3" free.
    candidate = base::JoinPath(dir, base_name + " " + std::to_string(n));
  }
}

}  // namespace tavry
