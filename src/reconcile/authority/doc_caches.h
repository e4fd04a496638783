// The documents change authority reads, kept per note until the store's revision of that note
// moves: membership documents as read views (manifest_view.h) that trials fork from, and
// ordinary notes for the comment checks, through a load, starting afresh past 64 of them.
//
//   ManifestCache manifests;
//   auto view = manifests.Load(store, note, scope, home, pin);   // null: cannot be read
//
// A store load may ask change authority again on the same thread: the store verifies a note's
// snapshot by the device keys the membership documents list, and those are read through this
// cache. So no cache lock is held across a load, and a membership document asked for again while
// this thread loads it is read from its change log alone: its snapshot is checked against what
// the log holds, never against itself, and the asking ends there.
//
// Thread safety: every method may be called from any thread; two threads that miss at once both
// load, and the later revision is kept. What the caches hand out is only read.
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
  // Asked while this thread loads that note through this cache: the view of the note as its
  // stored changes alone make it (null when they cannot be read), not kept.
  std::shared_ptr<const ManifestView> Load(vsync::DocStore& store, const vsync::NoteID& note,
                                           const vsync::ScopeID& scope, bool home,
                                           const notedoc::ByteString& pin);

 private:
  struct Entry {
    uint64_t rev = 0;
    notedoc::ByteString pin;
    std::shared_ptr<const ManifestView> view;
  };
  struct Loading;

  std::shared_ptr<const ManifestView> Cached(const vsync::NoteID& note, uint64_t rev, bool home,
                                             const notedoc::ByteString& pin);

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
