// The page's paths checked before any method uses them. The page renders note text and is the
// least trusted caller, so a vault path from it is refused outright when it is absolute, holds a
// ".." element, a backslash or a control character, or reaches out of the vault through a
// symbolic link, rather than being clamped somewhere the page did not mean.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string rel, PagePath(*rt->v, args_path));
//
// Thread safety: pure over the vault's read-only root.
#ifndef TAVRY_TAVRY_CONFIG_PAGE_PATHS_H_
#define TAVRY_TAVRY_CONFIG_PAGE_PATHS_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/vault.h"

namespace tavry {

// The one error of every refused path: "not a path in this vault: %q".
base::Error BadPagePath(std::string_view path);

// The cleaned vault path ("" for the root, which "" and "." name), or BadPagePath.
base::Result<std::string> PagePath(const vault::Vault& v, std::string_view path);

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_PAGE_PATHS_H_
