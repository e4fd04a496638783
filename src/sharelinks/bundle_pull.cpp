/*
 * Compares the peer's manifest with the store to find which chunks of the wanted notes are
 * lacking, then fetches those in batches and hands each one to the store's intake. Two parallel
 * lists tie every fetched chunk back to its place in `wanted`, so the result keeps the order asked
 * and names a place once however many chunks it gained.
 */
#include "sharelinks/bundle_pull.h"

#include <algorithm>

namespace tavry::sharelinks {
namespace {

// Chunks asked for in one request: small enough to keep each answer modest.
constexpr size_t kBatch = 256;

struct Missing {
  std::vector<vsync::ChunkKey> keys;
  std::vector<size_t> of;  // the index in `wanted` each key belongs to
};

base::Result<Missing> MissingChunks(const vsync::BucketManifest& manifest, vsync::DocStore& store,
                                    const std::vector<vsync::NoteID>& wanted) {
  Missing missing;
  for (size_t i = 0; i < wanted.size(); ++i) {
    auto listed = manifest.keys.find(wanted[i]);
    if (listed == manifest.keys.end()) continue;
    for (const vsync::ChunkKey& key : listed->second) {
      // Crediting a chunk to a note its key does not name would report the wrong note as landed.
      if (key.note != wanted[i]) continue;
      TAVRY_ASSIGN_OR_RETURN(bool has, store.blobs().Has(key));
      if (has) continue;
      missing.keys.push_back(key);
      missing.of.push_back(i);
    }
  }
  return missing;
}

}  // namespace

base::Result<std::vector<vsync::NoteID>> PullWanted(vsync::BulkBlobPeer& peer,
                                                    vsync::DocStore& store,
                                                    const std::vector<vsync::NoteID>& wanted) {
  TAVRY_ASSIGN_OR_RETURN(vsync::BucketManifest manifest, peer.Manifest());
  TAVRY_ASSIGN_OR_RETURN(Missing missing, MissingChunks(manifest, store, wanted));
  std::vector<bool> took(wanted.size(), false);
  // With 600 missing keys the requests start at 0, 256 and 512; if the second brings only 100
  // chunks, the third starts at 356.
  for (size_t start = 0; start < missing.keys.size();) {
    const size_t end = std::min(missing.keys.size(), start + kBatch);
    const std::vector<vsync::ChunkKey> batch(missing.keys.begin() + start,
                                             missing.keys.begin() + end);
    TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::ChunkBytes> chunks, peer.GetMany(batch));
    // Caps a longer answer, which would index past `batch` and `missing.of`.
    const size_t answered = std::min(chunks.size(), batch.size());
    for (size_t j = 0; j < answered; ++j) {
      if (chunks[j].empty()) continue;
      base::Result<bool> held = store.ingest().IngestHeld(chunks[j], batch[j]);
      // A true value means held back, so only ok with false counts; a refused chunk does not stop
      // the others.
      if (held.ok() && !*held) took[missing.of[start + j]] = true;
    }
    // A shorter answer is asked again from where it stopped; an empty one ends the batch.
    start += answered > 0 ? answered : batch.size();
  }
  std::vector<vsync::NoteID> landed;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (took[i]) landed.push_back(wanted[i]);
  }
  return landed;
}

}  // namespace tavry::sharelinks
