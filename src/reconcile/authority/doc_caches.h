// The documents change authority reads, kept per note until the store's revision of that note
// moves: membership documents as read views (manifest_view.h) that trials fork from, and
// ordinary notes for the comment checks, through a load, starting afresh past 64 of them.
//
//   ManifestCache manifests;
//   auto view = manifests.Load(store, note, scope, home, pin);   // null: cannot be read
//
// Thread safety: each cache's mutex is held for the whole of a load, so loads through one cache
// run one after the other; what they hand out is only read.
#ifndef TAVRY_RECONCILE_AUTHORITY_DOC_CACHES_H_
#define TAVRY_RECONCILE_AUTHORITY_DOC_CACHES_H_

#include <cstdint>
#include <map>
#include <memory>

#include "base/mutex.h"
#include "reconcile/authority/manifest_view.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

class ManifestCache {
 public:
  // The view of the membership document `note` of `scope`; null when the store cannot read it.
  std::shared_ptr<const ManifestView> Load(vsync::DocStore& store, const vsync::NoteID& note,
                                           const vsync::ScopeID& scope, bool home,
                                           const notedoc::ByteString& pin);

 private:
  struct Entry {
    uint64_t rev = 0;
    notedoc::ByteString pin;
    std::shared_ptr<const ManifestView> view;
  };
  base::Mutex mu_;
  std::map<vsync::NoteID, Entry> docs_ ABSL_GUARDED_BY(mu_);
};

class NoteDocCache {
 public:
  static constexpr size_t kMaxDocs = 64;
  // The note's document; null when the store cannot load it.
  std::shared_ptr<const crdt::Doc> Load(vsync::DocStore& store, const vsync::NoteID& note);

 private:
  struct Entry {
    uint64_t rev = 0;
    std::shared_ptr<const crdt::Doc> doc;
  };
  base::Mutex mu_;
  std::map<vsync::NoteID, Entry> docs_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_DOC_CACHES_H_
