// What the bulk round works out before it fetches or pushes, and what it counts on the way:
// shared by the round's steps, never kept past the round.
#ifndef TAVRY_VSYNC_BUCKETSYNC_BULK_PLAN_H_
#define TAVRY_VSYNC_BUCKETSYNC_BULK_PLAN_H_

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::vsync {

struct BucketSync::BulkPlan {
  const Keyring* ring = nullptr;  // when the store's sealer is this device's own ring
  std::vector<ChunkKey> pull;
  std::vector<ChunkKey> push;
  std::set<ChunkKey> bases;       // listed snapshot bases (kind 3, hash not zero)
  std::set<NoteID> base_missing;  // notes whose listed base did not land
  std::map<NoteID, std::set<Hash32>>
      listed;                 // the manifest's hashes per note, as the round counts them
  std::set<ChunkKey> stale;   // pulls that would replace copies no key here opens
  std::set<NoteID> replaced;  // notes a stale copy of which was replaced
  int replaced_chunks = 0;
  std::vector<ChunkKey> not_its_chunk;
  std::vector<ChunkKey> refused_bases;
  std::set<NoteID> landed;
  std::map<NoteID, int> waiting;  // per note, pull keys not yet taken in (with the hook only)
  bool converged = true, deferred = false, unpushed = false, hook_called = false;
  Hash32 pulled_digest{};
  Hash32 remote{};
};

struct BucketSync::BulkTally {
  int pulled = 0, pushed = 0, requests = 0;
  std::chrono::nanoseconds fetch{0}, ingest{0};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BUCKETSYNC_BULK_PLAN_H_
