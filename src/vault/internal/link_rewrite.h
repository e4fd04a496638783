// Rewriting the wiki links that point at a renamed note, in the body of one note.
#ifndef TAVRY_VAULT_INTERNAL_LINK_REWRITE_H_
#define TAVRY_VAULT_INTERNAL_LINK_REWRITE_H_

#include <optional>
#include <string>
#include <string_view>

#include "vault/internal/link_index.h"

namespace tavry::vault::internal {

struct RenameLinks {
  const SnapshotResolver* snap;  // the paths as they were before the rename
  std::string old_path;
  std::string old_name;  // note names
  std::string new_name;
};

// `body` of the note `from` with every wiki link or embed that resolves to the old path pointing
// at the new name (path, fragment and alias kept); nullopt when no link changed. Links inside
// fenced code and code spans are left alone.
std::optional<std::string> RewriteLinks(const RenameLinks& r, std::string_view from,
                                        std::string_view body, Memo* memo);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_LINK_REWRITE_H_
