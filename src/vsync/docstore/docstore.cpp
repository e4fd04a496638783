/*
 * Sets up the store, supplies the sealing context for its chunks, and brings a note's cached chunk
 * graph in line with the blob store. GraphFor does the last in passes: list, prune the cache, read
 * what is new, then copy the result out.
 */
#include "vsync/docstore/docstore.h"

#include "base/mutex.h"

namespace tavry::vsync {

DocStore::DocStore(FSBlobStore& blobs, Fs& fs, const ChunkSealer& keys, const Signer* signer,
                   const Verifier* verifier)
    : blobs_(blobs), fs_(fs), keys_(&keys), signer_(signer), verifier_(verifier) {}

void DocStore::SetSalvage(std::function<std::string(const NoteID&)> dir) {
  salvage_dir_ = std::move(dir);
}

void DocStore::SetClock(std::function<std::chrono::system_clock::time_point()> now) {
  now_ = std::move(now);
}

ChangeSealing DocStore::Sealing() const {
  ChangeSealing s{keys(), signer_, &authors_, {}, {}};
  // Sealing is const but marking a note stale changes the store, hence the cast. The callback
  // holds `this`, so it must not outlive the store.
  s.mark_stale = [this](const NoteID& note) {
    const_cast<DocStore*>(this)->stale_.MarkStale(note);
  };
  return s;
}

std::string DocStore::SnapPath(const NoteID& note) const {
  return blobs_.root() + "/snap/" + NoteHex(note) + ".chunk";
}

base::Result<NoteGraph> DocStore::GraphFor(const NoteID& note) {
  for (;;) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
    std::set<Hash32> names;
    for (const ChunkKey& k : listed) {
      if (!IsZero(k.hash)) names.insert(k.hash);
    }
    // Only collects the missing keys here; the chunks are read after WithNote returns.
    std::vector<ChunkKey> to_read = graph_.WithNote(note, [&](NoteGraph& g) {
      std::vector<ChunkKey> out;
      for (const Hash32& h : names) {
        if (!g.deps.count(h) && !g.not_change.count(h)) out.push_back({note, h});
      }
      // A change gone from the listing stays while it is covered. With A, B and C cached, A and D
      // listed and B covered, C is dropped, B stays and D is read.
      std::erase_if(g.deps, [&](const auto& e) {
        return !names.count(e.first) && !g.covered.count(e.first);
      });
      std::erase_if(g.not_change, [&](const Hash32& h) { return !names.count(h); });
      return out;
    });
    if (!to_read.empty()) {
      TAVRY_ASSIGN_OR_RETURN(auto batch, blobs_.GetMany(note, to_read));
      for (size_t i = 0; i < to_read.size(); ++i) {
        std::vector<uint8_t> bytes =
            i < batch.size() ? std::move(batch[i]) : std::vector<uint8_t>{};
        // A batch that is short or has an empty entry falls back to a single Get, whose error ends
        // the build.
        if (bytes.empty()) {
          TAVRY_ASSIGN_OR_RETURN(bytes, blobs_.Get(to_read[i]));
        }
        ++graph_reads_;
        TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, OpenChange(Sealing(), bytes, to_read[i]));
        if (opened.kind == 1 || opened.kind == 2) {
          TAVRY_ASSIGN_OR_RETURN(crdt::ChangeMeta meta, crdt::ParseChangeHeader(opened.payload));
          graph_.Record(to_read[i], ToHashes(meta.deps));
        } else {
          // Remembered as well, so that the next call does not open this chunk again.
          graph_.RecordNotChange(to_read[i]);
        }
      }
    }
    // If there is no copy to take, the loop starts over from a new listing.
    if (auto copy = graph_.Copy(note)) return *std::move(copy);
  }
}

base::Result<void> DocStore::GraphBuildable(const NoteID& note) {
  // The copy is discarded, but the chunks recorded on the way stay in graph_ for later calls.
  TAVRY_RETURN_IF_ERROR(GraphFor(note));
  return {};
}

}  // namespace tavry::vsync
