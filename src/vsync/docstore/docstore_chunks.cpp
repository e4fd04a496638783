/*
 * Looks after a note's stored chunks once they are written: remembers which ones would not open,
 * counts those that fail and why, deletes chunks, and explains in words why a note looks empty.
 * The set of unopenable keys lives in memory under mu_, while opening a chunk needs keys_mu_ held
 * for reading. Deleting also drops what was derived from the chunks, so that graph, authors and
 * projection do not outlive them.
 */
#include <fmt/format.h>

#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

void DocStore::NoteUnopenable(const ChunkKey& key) {
  base::MutexLock lock(mu_);
  not_ours_.insert(key);
}

bool DocStore::KnownUnopenable(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  return not_ours_.count(key) > 0;
}

void DocStore::ForgetUnopenable() {
  base::MutexLock lock(mu_);
  not_ours_.clear();
}

// Lists chunks that were fetched but failed to open for a reason other than an unrecognized format
// or a missing key. Chunks that cannot be fetched are left out.
base::Result<std::vector<ChunkKey>> DocStore::UnreadableChunks(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
  std::vector<ChunkKey> out;
  base::ReaderLock keys_lock(keys_mu_);
  for (const ChunkKey& k : listed) {
    auto chunk = blobs_.Get(k);
    if (!chunk.ok()) continue;
    auto opened = keys()->Open(*chunk, k);
    if (!opened.ok() && !base::Is(opened.error(), ErrUnrecognizedChunk) &&
        !base::Is(opened.error(), ErrNoKeyForNote)) {
      out.push_back(k);
    }
  }
  return out;
}

base::Result<DocStore::KeyCounts> DocStore::NoKeyChunks(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
  KeyCounts out;
  base::ReaderLock keys_lock(keys_mu_);
  for (const ChunkKey& k : listed) {
    if (IsZero(k.hash)) continue;
    // Counted before the fetch, so a chunk that cannot be fetched still counts as listed. Of five
    // keys, one with a zero hash, one unfetchable and one without a key give listed 4 and
    // without_key 1.
    ++out.listed;
    auto chunk = blobs_.Get(k);
    if (!chunk.ok()) continue;
    auto opened = keys()->Open(*chunk, k);
    if (!opened.ok() && base::Is(opened.error(), ErrNoKeyForNote)) ++out.without_key;
  }
  return out;
}

base::Result<void> DocStore::DropChunks(const std::vector<ChunkKey>& keys) {
  std::set<NoteID> notes;
  base::Result<void> result;
  for (const ChunkKey& k : keys) {
    // Stops at the first failure. Earlier deletions stand, and their notes still lose their
    // projections below, once per note.
    if (result = blobs_.Delete(k); !result.ok()) break;
    graph_.Forget(k.note);
    authors_.Forget(k.note);
    Touched(k.note);
    notes.insert(k.note);
  }
  for (const NoteID& n : notes) (void)blobs_.DeleteProjection(n);
  return result;
}

// Builds one line of text step by step, for example "3 stored change(s), 2 of them under a key
// this device does not hold and no starting point". A graph that cannot be built just leaves its
// part out.
std::string DocStore::WhyEmpty(const NoteID& note) {
  auto counts = NoKeyChunks(note);
  if (!counts.ok()) {
    return "the store could not list the note's changes: " + counts.error().Text();
  }
  std::string out = fmt::format("{} stored change(s)", counts->listed);
  if (counts->without_key > 0) {
    out += fmt::format(", {} of them under a key this device does not hold", counts->without_key);
  }
  auto snap = snapshots_.ReadSnapshotCut(note);
  if (snap.ok()) {
    out += " and a starting point that opens";
  } else if (base::Is(snap.error(), ErrNoSnapshot)) {
    out += " and no starting point";
  } else {
    out += " and a starting point that will not open (" + snap.error().Text() + ")";
  }
  if (auto g = GraphFor(note); g.ok()) {
    std::set<Hash32> holes = g->Holes();
    if (!holes.empty())
      out += fmt::format("; {} change(s) it builds on are not here", holes.size());
  }
  auto doc = Load(note);
  if (!doc.ok()) return out;
  std::vector<std::string> keys = doc->Keys(crdt::kRootObjId);
  out += fmt::format("; the document holds {} field(s)", keys.size());
  if (!keys.empty()) out += " (" + fmt::format("{}", fmt::join(keys, ", ")) + ")";
  return out;
}

base::Result<OpenedChunk> DocStore::OpenChunk(const ChunkKey& key) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, blobs_.Get(key));
  base::ReaderLock keys_lock(keys_mu_);
  return keys()->Open(chunk, key);
}

}  // namespace tavry::vsync
