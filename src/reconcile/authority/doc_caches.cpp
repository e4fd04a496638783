/*
 * Keeps loaded documents in memory by note and reuses one only while the store's revision of that
 * note is unchanged. Both loaders read the revision first, load with the cache's lock released,
 * and store the result unless a newer revision is already held. The manifest loader can also be
 * re-entered on its own thread during a load, and then answers from the log alone.
 */
#include "reconcile/authority/doc_caches.h"

namespace tavry::reconcile {

// The loads this thread has under way through a manifest cache, innermost first; each keeps the
// log-only view it made, so the snapshot's several key questions read the log once.
struct ManifestCache::Loading {
  Loading(const ManifestCache* c, const vsync::NoteID& n) : cache(c), note(n), outer(top) {
    top = this;
  }
  ~Loading() { top = outer; }
  Loading(const Loading&) = delete;
  Loading& operator=(const Loading&) = delete;

  static Loading* Find(const ManifestCache* cache, const vsync::NoteID& note) {
    for (Loading* l = top; l != nullptr; l = l->outer) {
      if (l->cache == cache && l->note == note) return l;
    }
    return nullptr;
  }

  const ManifestCache* const cache;
  const vsync::NoteID note;
  Loading* const outer;
  // Set before the log is read, so a failed read is not tried again: later questions in the same
  // load get null too.
  bool read = false;
  std::shared_ptr<const ManifestView> log_only;
  static thread_local Loading* top;
};

thread_local ManifestCache::Loading* ManifestCache::Loading::top = nullptr;

std::shared_ptr<const ManifestView> ManifestCache::Cached(const vsync::NoteID& note, uint64_t rev,
                                                          bool home,
                                                          const notedoc::ByteString& pin) {
  base::MutexLock lock(mu_);
  auto it = docs_.find(note);
  // The view is built from the pin and the home flag, so a matching revision alone is not enough
  // to reuse it.
  if (it == docs_.end() || it->second.rev != rev || it->second.pin != pin ||
      it->second.view->home() != home) {
    return nullptr;
  }
  return it->second.view;
}

std::shared_ptr<const ManifestView> ManifestCache::Load(vsync::DocStore& store,
                                                        const vsync::NoteID& note,
                                                        const vsync::ScopeID& scope, bool home,
                                                        const notedoc::ByteString& pin) {
  // Read before the load: a change landing in between leaves newer content under an older number,
  // which only costs a reload. The other order could keep stale content as current.
  const uint64_t rev = store.Revision(note);
  if (auto view = Cached(note, rev, home, pin)) return view;
  // Asked again from inside its own store.Load, a second full load here would recurse.
  if (Loading* under_way = Loading::Find(this, note)) {
    if (!under_way->read) {
      under_way->read = true;
      if (auto doc = store.LoadLogOnly(note); doc.ok()) {
        under_way->log_only =
            std::make_shared<const ManifestView>(*std::move(doc), scope, home, pin);
      }
    }
    return under_way->log_only;
  }
  auto doc = [&] {
    const Loading loading(this, note);
    return store.Load(note);
  }();
  if (!doc.ok()) return nullptr;
  auto view = std::make_shared<const ManifestView>(*std::move(doc), scope, home, pin);
  base::MutexLock lock(mu_);
  // A load that began before a later one ended keeps no older revision over the newer.
  if (auto it = docs_.find(note); it == docs_.end() || it->second.rev <= rev) {
    docs_[note] = Entry{rev, pin, view};
  }
  return view;
}

std::shared_ptr<const crdt::Doc> NoteDocCache::Load(vsync::DocStore& store,
                                                    const vsync::NoteID& note) {
  const uint64_t rev = store.Revision(note);
  {
    base::MutexLock lock(mu_);
    if (auto it = docs_.find(note); it != docs_.end() && it->second.rev == rev) {
      return it->second.doc;
    }
  }
  auto doc = store.Load(note);
  if (!doc.ok()) return nullptr;
  auto shared = std::make_shared<const crdt::Doc>(*std::move(doc));
  base::MutexLock lock(mu_);
  // Checked before the insert, so the map can reach kMaxDocs + 1 entries before it is emptied.
  // Callers still holding a document keep it alive through their shared pointer.
  if (docs_.size() > kMaxDocs) docs_.clear();
  if (auto it = docs_.find(note); it == docs_.end() || it->second.rev <= rev) {
    docs_[note] = Entry{rev, shared};
  }
  return shared;
}

}  // namespace tavry::reconcile
