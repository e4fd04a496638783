// Where a note's history starts: the bases the home membership document records for it under each
// home key generation (the document store's base checks ask for them on every round), and the one
// a shared scope's membership document records for it.
//
//   HomeBaseCache cache([&] { return vault.records().PeekManifest(); });
//   cache.Fill(notedoc::HomeBases(home));              // at every membership cache refresh
//   std::vector<vsync::HomeBase> bases = cache.For(note);
//   std::optional<ScopeStart> start = ScopeStartFor(docs, scope, note);
//
// A recorded base counts only when it is exactly 64 hexadecimal digits; its frontier is read as
// vsync::ParseFrontier reads it (a malformed one names no heads).
//
// Thread safety: HomeBaseCache may be called from any thread; its lock is a leaf, held only while
// the cached table's pointer is copied or replaced, never across a document load.
#ifndef TAVRY_MEMBERSHIP_VAULT_HISTORY_STARTS_H_
#define TAVRY_MEMBERSHIP_VAULT_HISTORY_STARTS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "notedoc/manifest/bases.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

// Home key generation to note hex to its recorded base.
using HomeBaseTable = std::map<uint16_t, notedoc::NoteBaseMap>;

// The note's bases in `table`, one per generation that records a well-formed one, in generation
// order.
std::vector<vsync::HomeBase> HomeBasesIn(const HomeBaseTable& table, const vsync::NoteID& note);

class HomeBaseCache {
 public:
  using Load = std::function<base::Result<std::shared_ptr<const crdt::Doc>>()>;
  // `load` reads the home membership document while nothing is cached.
  explicit HomeBaseCache(Load load) : load_(std::move(load)) {}

  // Replaces what is cached with `table`; from now on no answer loads the document.
  void Fill(HomeBaseTable table);
  // The note's home bases: from the cache once filled, else from a load of the document (empty
  // when that fails).
  std::vector<vsync::HomeBase> For(const vsync::NoteID& note) const;
  // How many answers loaded the document because nothing was cached yet.
  int64_t Loads() const { return loads_.load(std::memory_order_relaxed); }

 private:
  const Load load_;
  mutable base::Mutex mu_;
  std::shared_ptr<const HomeBaseTable> table_ ABSL_GUARDED_BY(mu_);
  mutable std::atomic<int64_t> loads_{0};
};

// Where a scope's membership document says the note's history starts there.
struct ScopeStart {
  vsync::ChunkKey base;
  vsync::Heads heads;
};

// The start recorded for `note` in the membership document of `scope`, always opened by the id
// derived from the scope (so the vault's home scope has none); nothing when the document does not
// load or records no well-formed base for the note.
std::optional<ScopeStart> ScopeStartFor(vsync::DocStore& docs, const vsync::ScopeID& scope,
                                        const vsync::NoteID& note);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_HISTORY_STARTS_H_
