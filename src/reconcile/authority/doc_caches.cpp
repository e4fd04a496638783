#include "reconcile/authority/doc_caches.h"

namespace tavry::reconcile {

std::shared_ptr<const ManifestView> ManifestCache::Load(vsync::DocStore& store,
                                                        const vsync::NoteID& note,
                                                        const vsync::ScopeID& scope, bool home,
                                                        const notedoc::ByteString& pin) {
  const uint64_t rev = store.Revision(note);
  base::MutexLock lock(mu_);
  if (auto it = docs_.find(note); it != docs_.end() && it->second.rev == rev &&
                                  it->second.pin == pin && it->second.view->home() == home) {
    return it->second.view;
  }
  auto doc = store.Load(note);
  if (!doc.ok()) return nullptr;
  auto view = std::make_shared<const ManifestView>(*std::move(doc), scope, home, pin);
  docs_[note] = Entry{rev, pin, view};
  return view;
}

std::shared_ptr<const crdt::Doc> NoteDocCache::Load(vsync::DocStore& store,
                                                    const vsync::NoteID& note) {
  const uint64_t rev = store.Revision(note);
  base::MutexLock lock(mu_);
  if (auto it = docs_.find(note); it != docs_.end() && it->second.rev == rev) {
    return it->second.doc;
  }
  auto doc = store.Load(note);
  if (!doc.ok()) return nullptr;
  if (docs_.size() > kMaxDocs) docs_.clear();
  auto shared = std::make_shared<const crdt::Doc>(*std::move(doc));
  docs_[note] = Entry{rev, shared};
  return shared;
}

}  // namespace tavry::reconcile
