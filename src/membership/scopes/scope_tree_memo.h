// What walks of the scope tree keep between one another, so that a refresh over an unchanged
// tree neither reads the same listing of children twice nor derives the same key again: each
// membership document's listing for as long as the store hands out that same state of it, and
// each derived child key for as long as its parent key is the same.
//
//   const TreeMemo::Listing& kids = TreeMemo::Shared().ChildrenOf(doc, /*master=*/false);
//   base::Key32 key = TreeMemo::Shared().Derive(parent_key, gen, child);
//
// One memo serves the process (every vault's walks; a listing is found again only through the
// very document state it was read from). Each table is dropped whole once past kMemoCap entries.
//
// Thread safety: any thread; `mu_` guards both tables and is held for no document read.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_TREE_MEMO_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_TREE_MEMO_H_

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/secret.h"
#include "crdt/doc.h"
#include "notedoc/manifest/scope_links.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

class TreeMemo {
 public:
  static constexpr size_t kMemoCap = 16384;
  // The children a document lists (`masterScopes` for the master scope, else `children`), their
  // ids parsed; ids that do not parse are left out.
  using Listing = std::vector<std::pair<vsync::ScopeID, notedoc::DerivedUnder>>;

  static TreeMemo& Shared();

  std::shared_ptr<const Listing> ChildrenOf(const std::shared_ptr<const crdt::Doc>& doc,
                                            bool master);
  // The child's key at `gen` under `parent` (vsync::ScopeDerive with the label "tavry").
  base::Key32 Derive(const base::Key32& parent, uint16_t gen, const vsync::ScopeID& child);

 private:
  struct Read {
    // The state read; once it is gone its address may name another, which this tells apart.
    std::weak_ptr<const crdt::Doc> doc;
    std::shared_ptr<const Listing> listing;
  };
  struct Derived {
    base::Key32 parent;
    base::Key32 key;
  };

  base::Mutex mu_;
  std::map<std::pair<const crdt::Doc*, bool>, Read> reads_ ABSL_GUARDED_BY(mu_);
  std::map<std::pair<vsync::ScopeID, uint16_t>, Derived> derived_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_TREE_MEMO_H_
