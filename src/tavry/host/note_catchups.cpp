#include "tavry/host/note_catchups.h"

#include <utility>

#include "base/mutex.h"

namespace tavry {
namespace {

using Lookup = std::function<std::shared_ptr<NoteCatchups>(reconcile::Coordinator&)>;

base::Mutex& LookupMu() {
  static base::Mutex* mu = new base::Mutex;
  return *mu;
}

Lookup& TestLookup() ABSL_EXCLUSIVE_LOCKS_REQUIRED(LookupMu()) {
  static Lookup* lookup = new Lookup;
  return *lookup;
}

}  // namespace

std::shared_ptr<NoteCatchups> CatchupsOf(reconcile::Coordinator& vault) {
  Lookup lookup;
  {
    base::MutexLock lock(LookupMu());
    lookup = TestLookup();
  }
  return lookup ? lookup(vault) : nullptr;
}

void SetCatchupsForTesting(Lookup lookup) {
  base::MutexLock lock(LookupMu());
  TestLookup() = std::move(lookup);
}

void WriteCatchupFields(base::JsonWriter& w, const NoteCatchup& c) {
  w.Field("rel", c.rel).Field("title", c.title).Field("unseen", c.unseen).Field("seen", c.seen);
  w.Field("seenAt", c.seen_at).Field("changes", c.changes);
}

void WriteJson(base::JsonWriter& w, const CatchupChange& c) {
  w.BeginObject().Field("author", c.author).Field("authorName", c.author_name);
  w.Field("isSelf", c.is_self).Field("from", c.from).Field("to", c.to);
  w.Field("versions", c.versions).Field("added", c.added).Field("removed", c.removed);
  w.Field("truncated", c.truncated).EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderCatchup& c) {
  w.BeginObject().Field("rel", c.rel).Field("unseen", c.unseen).Field("seenAt", c.seen_at);
  w.Field("authors", c.authors).Field("more", c.more).EndObject();
}

}  // namespace tavry
