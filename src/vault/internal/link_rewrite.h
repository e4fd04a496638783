// Rewriting the wiki links of one note's body after a rename or a move, so that each link keeps
// the note it named.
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
// at the new name (path, fragment and alias kept), and every inline tag that names it following
// the new name (wikilink::RenamedTag); nullopt when nothing changed. Links and tags inside fenced
// code and code spans are left alone.
std::optional<std::string> RewriteLinks(const RenameLinks& r, std::string_view from,
                                        std::string_view body, Memo* memo);

// A move of the note or folder `from` to `to`, with the paths of the vault before and after it.
struct MovedLinks {
  const SnapshotResolver* before;
  const SnapshotResolver* after;
  std::string from, to;
};

// Where `path` is after the move: unchanged unless it is the moved item or lies inside it.
std::string MovedPath(const MovedLinks& m, std::string_view path);

// `body` of the note that was at `note_before` and is at `note_after` with every link whose
// target the move would change written as the vault path of the note it named before (fragment
// and alias kept); nullopt when no link changed. Code is left alone, as by RewriteLinks.
std::optional<std::string> RetargetLinks(const MovedLinks& m, std::string_view note_before,
                                         std::string_view note_after, std::string_view body,
                                         Memo* before_memo, Memo* after_memo);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_LINK_REWRITE_H_
