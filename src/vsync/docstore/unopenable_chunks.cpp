// The chunks of a store that do not open here, and the account of a note that loads empty.
#include "vsync/docstore/unopenable_chunks.h"

#include <fmt/format.h>

#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

void UnopenableChunks::NoteUnopenable(const ChunkKey& key) {
  base::MutexLock lock(mu_);
  not_ours_.insert(key);
}

bool UnopenableChunks::KnownUnopenable(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  return not_ours_.count(key) > 0;
}

void UnopenableChunks::ForgetUnopenable() {
  base::MutexLock lock(mu_);
  not_ours_.clear();
}

base::Result<std::vector<ChunkKey>> UnopenableChunks::UnreadableChunks(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  std::vector<ChunkKey> out;
  base::ReaderLock keys_lock(core_.keys_mu);
  for (const ChunkKey& k : listed) {
    auto chunk = core_.blobs.Get(k);
    if (!chunk.ok()) continue;
    auto opened = core_.Keys().Open(*chunk, k);
    if (!opened.ok() && !base::Is(opened.error(), ErrUnrecognizedChunk) &&
        !base::Is(opened.error(), ErrNoKeyForNote)) {
      out.push_back(k);
    }
  }
  return out;
}

base::Result<KeyCounts> UnopenableChunks::NoKeyChunks(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  KeyCounts out;
  base::ReaderLock keys_lock(core_.keys_mu);
  for (const ChunkKey& k : listed) {
    if (IsZero(k.hash)) continue;
    ++out.listed;
    auto chunk = core_.blobs.Get(k);
    if (!chunk.ok()) continue;
    auto opened = core_.Keys().Open(*chunk, k);
    if (!opened.ok() && base::Is(opened.error(), ErrNoKeyForNote)) ++out.without_key;
  }
  return out;
}

base::Result<void> UnopenableChunks::DropChunks(const std::vector<ChunkKey>& keys) {
  std::set<NoteID> notes;
  base::Result<void> result;
  for (const ChunkKey& k : keys) {
    if (result = core_.blobs.Delete(k); !result.ok()) break;
    docs_.ForgetGraph(k.note);
    core_.authors.Forget(k.note);
    core_.store.Touched(k.note);
    notes.insert(k.note);
  }
  for (const NoteID& n : notes) (void)core_.blobs.DeleteProjection(n);
  return result;
}

std::string UnopenableChunks::WhyEmpty(const NoteID& note) {
  auto counts = NoKeyChunks(note);
  if (!counts.ok()) {
    return "the store could not list the note's changes: " + counts.error().Text();
  }
  std::string out = fmt::format("{} stored change(s)", counts->listed);
  if (counts->without_key > 0) {
    out += fmt::format(", {} of them under a key this device does not hold", counts->without_key);
  }
  auto snap = docs_.snapshots().ReadSnapshotCut(note);
  if (snap.ok()) {
    out += " and a starting point that opens";
  } else if (base::Is(snap.error(), ErrNoSnapshot)) {
    out += " and no starting point";
  } else {
    out += " and a starting point that will not open (" + snap.error().Text() + ")";
  }
  if (auto g = core_.store.GraphFor(note); g.ok()) {
    std::set<Hash32> holes = g->Holes();
    if (!holes.empty())
      out += fmt::format("; {} change(s) it builds on are not here", holes.size());
  }
  auto doc = docs_.Load(note);
  if (!doc.ok()) return out;
  std::vector<std::string> keys = doc->Keys(crdt::kRootObjId);
  out += fmt::format("; the document holds {} field(s)", keys.size());
  if (!keys.empty()) out += " (" + fmt::format("{}", fmt::join(keys, ", ")) + ")";
  return out;
}

}  // namespace tavry::vsync
