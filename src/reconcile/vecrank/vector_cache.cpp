/*
 * Keeps a vault's vector records in memory and decides when the container has to be rewritten.
 * Load gathers records without the cache lock and merges them in under it, Put and Remove then
 * change the map, and Save encodes it and hands the bytes to the store. One lock guards the
 * records, the loaded flag and the models; the owed flag and the two time marks are atomics beside
 * it.
 */
#include "reconcile/vecrank/vector_cache.h"

#include <utility>

#include "vlog/vlog.h"

namespace tavry::vecrank {

namespace {

// `container_size` counts the container's entries before any is decoded or matched to a listed
// note, so Load can tell when the container holds more than was used.
struct Loaded {
  Records records;
  int from_container = 0;
  int from_files = 0;
  size_t container_size = 0;
};

// The record of every listed note: the container's when it decodes and matches the note's body,
// else the note's own slot; a note neither gives is left out.
Loaded Gather(VectorStore& store, const std::vector<NoteID>& ids) {
  Loaded out;
  RecordBytes container;
  // After a failed read the container stays empty, as when there is none, and every note goes to
  // its slot.
  if (auto all = store.AllVectors(); !all.ok()) {
    vlog::Debugf("[search] the vector container could not be read: {}", all.error().Text());
  } else if (*all) {
    container = std::move(**all);
  }
  out.container_size = container.size();
  const std::map<NoteID, embed::ChunkHash> bodies = store.BodyHashes();
  for (const NoteID& id : ids) {
    if (auto it = container.find(id); it != container.end()) {
      base::Result<embed::NoteVectors> nv = embed::Decode(it->second);
      auto body = bodies.find(id);
      // A note without a known body hash has nothing to disagree with, so its container record is
      // taken.
      if (nv.ok() && (body == bodies.end() || body->second == nv->body_hash)) {
        out.records.insert_or_assign(id, *std::move(nv));
        out.from_container++;
        continue;
      }
    }
    base::Result<std::vector<uint8_t>> slot = store.Vectors(id);
    // A bad slot costs only its own note; the load goes on.
    if (!slot.ok()) continue;
    base::Result<embed::NoteVectors> nv = embed::Decode(*slot);
    if (!nv.ok()) continue;
    out.records.insert_or_assign(id, *std::move(nv));
    out.from_files++;
  }
  return out;
}

}  // namespace

bool VectorCache::Loaded() const {
  base::ReaderLock guard(mu_);
  return loaded_;
}

void VectorCache::Load() {
  if (Loaded()) return;
  base::MutexLock load(load_mu_);
  // A caller that waited for `load_mu_` finds the work done here and does not gather again.
  if (Loaded()) return;
  base::Result<std::vector<NoteID>> ids = store_.VectorIDs();
  if (!ids.ok()) return;
  // Qualified because plain Loaded names the member function here.
  vecrank::Loaded got = Gather(store_, *ids);
  vlog::Debugf(
      "[search] vectors loaded: {} notes ({} from the container, {} from files), "
      "container {}KB",
      got.records.size(), got.from_container, got.from_files, store_.ContainerBytes() / 1024);
  // Owed when a slot had to fill in or the container has entries that were not used: 3 entries for
  // 2 loaded records means one is left over.
  if (got.from_files != 0 || got.container_size != got.records.size()) owed_.store(true);
  base::WriterLock guard(mu_);
  if (loaded_) return;
  // Whatever is in the map already was Put while the store was being read, so it replaces the
  // gathered record.
  for (auto& [id, nv] : cache_) got.records.insert_or_assign(id, std::move(nv));
  cache_ = std::move(got.records);
  loaded_ = true;
}

void VectorCache::Put(const NoteID& note, embed::NoteVectors record) {
  owed_.store(true);
  base::WriterLock guard(mu_);
  cache_.insert_or_assign(note, std::move(record));
}

// A leftover container entry does no harm once the store stops listing the note: Gather looks up
// listed ids only, and the next load sees the surplus and owes a rewrite.
void VectorCache::Remove(const NoteID& note) {
  base::WriterLock guard(mu_);
  cache_.erase(note);
}

void VectorCache::Save() {
  if (!owed_.load()) return;
  const int64_t last = saved_at_.load();
  // A mark of 0 means no successful write yet. After one at 1,000,000 the next may come at
  // 1,060,000 but not a millisecond sooner.
  if (last != 0 && clock_() - last < kSaveEveryMs) return;
  RecordBytes bytes;
  {
    base::ReaderLock guard(mu_);
    // Before the load the map may hold just a few records from Put, and writing those would store
    // a container without the rest.
    if (!loaded_ || cache_.empty()) return;
    // Encoding runs under the read lock, so Put and Remove wait for it; the slower store write
    // comes after the release.
    for (const auto& [id, nv] : cache_) {
      if (auto b = embed::Encode(nv); b.ok()) bytes.emplace(id, *std::move(b));
    }
  }
  const int64_t start = clock_();
  if (base::Result<void> r = store_.SaveVectorCache(bytes); !r.ok()) {
    vlog::Debugf("[search] the vector container could not be written: {}", r.error().Text());
    return;
  }
  owed_.store(false);
  const int64_t now = clock_();
  saved_at_.store(now);
  vlog::Debugf("[search] vectors stored: {} notes, {}ms", bytes.size(), now - start);
}

void VectorCache::Prewarm() {
  if (Loaded()) return;
  Load();
  Save();
}

void VectorCache::SetEmbedder(std::shared_ptr<embed::Embedder> e) {
  base::WriterLock guard(mu_);
  // With no embedder on either side there is no id to compare, and the records stay. After a
  // clear, the next Read loads from the store again.
  if (models_.embedder && e && models_.embedder->ModelID() != e->ModelID()) {
    cache_.clear();
    loaded_ = false;
  }
  models_.embedder = std::move(e);
}

void VectorCache::SetStatic(std::shared_ptr<embed::StaticEmbedder> s) {
  base::WriterLock guard(mu_);
  models_.static_model = std::move(s);
}

void VectorCache::SetReranker(std::shared_ptr<embed::Reranker> r) {
  base::WriterLock guard(mu_);
  models_.reranker = std::move(r);
}

void VectorCache::SetPassageTexts(PassageTexts read) {
  base::WriterLock guard(mu_);
  models_.passage_texts = std::move(read);
}

std::shared_ptr<embed::Embedder> VectorCache::Embedder() const {
  base::ReaderLock guard(mu_);
  return models_.embedder;
}

std::shared_ptr<embed::StaticEmbedder> VectorCache::StaticModel() const {
  base::ReaderLock guard(mu_);
  return models_.static_model;
}

// Copies all under one lock, so a search sees one consistent set, and its shared pointers keep a
// model alive if it is replaced meanwhile.
SearchModels VectorCache::Models() const {
  base::ReaderLock guard(mu_);
  return models_;
}

// `fn` must not call back into methods that take the cache lock, such as Put, or it waits on
// itself. If the listing failed, it sees only what Put has added.
void VectorCache::Read(const std::function<void(const Records&)>& fn) {
  Load();
  base::ReaderLock guard(mu_);
  fn(cache_);
}

void VectorCache::NoteSearching() { searching_at_.store(clock_()); }

bool VectorCache::SearchWanted() const {
  const int64_t at = searching_at_.load();
  return at != 0 && clock_() - at < kSearchGraceMs;
}

}  // namespace tavry::vecrank
