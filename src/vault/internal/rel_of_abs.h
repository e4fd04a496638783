// The vault-relative path of a file path the vault's checks gave, for the file operations that
// reach it below the vault's folder following no link (base/beneath_fs.h).
#ifndef TAVRY_VAULT_INTERNAL_REL_OF_ABS_H_
#define TAVRY_VAULT_INTERNAL_REL_OF_ABS_H_

#include <string>

namespace tavry::vault::internal {

// The path below `root` that `abs`, a path Vault::Abs or AbsUnder gave under it, names; "" for
// the root itself.
inline std::string RelOfAbs(const std::string& root, const std::string& abs) {
  return abs.size() > root.size() + 1 ? abs.substr(root.size() + 1) : std::string();
}

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_REL_OF_ABS_H_
