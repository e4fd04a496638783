// UnopenableChunks: the chunks of a DocStore that do not open here: the keys found this session
// to be sealed under no key this device holds, the stored chunks whose seal fails or that lack
// their key, dropping such chunks for good, and a one-line account of a note that loads empty.
//
//   for (const ChunkKey& k : *store.unopenable().UnreadableChunks(note)) ...
//   base::Logf("{}", store.unopenable().WhyEmpty(note));
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_UNOPENABLE_CHUNKS_H_
#define TAVRY_VSYNC_DOCSTORE_UNOPENABLE_CHUNKS_H_

#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// A note's stored change chunks, and how many of them are sealed under a key not held here.
struct KeyCounts {
  int without_key = 0, listed = 0;
};

class DocStore;

class UnopenableChunks {
 public:
  // `core` and `docs` (for its loads, graphs and snapshots) outlive the set.
  UnopenableChunks(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  UnopenableChunks(const UnopenableChunks&) = delete;
  UnopenableChunks& operator=(const UnopenableChunks&) = delete;

  // The key was found this session to be a chunk no key here opens.
  void NoteUnopenable(const ChunkKey& key);
  bool KnownUnopenable(const ChunkKey& key) const;
  void ForgetUnopenable();
  // Stored chunks whose seal does not open or whose payload does not inflate.
  base::Result<std::vector<ChunkKey>> UnreadableChunks(const NoteID& note);
  base::Result<KeyCounts> NoKeyChunks(const NoteID& note);
  // Deletes the chunks for good, in order; the first error stops.
  base::Result<void> DropChunks(const std::vector<ChunkKey>& keys);
  // A one-line account of a note that loads empty.
  std::string WhyEmpty(const NoteID& note);

 private:
  StoreCore& core_;
  DocStore& docs_;
  mutable base::Mutex mu_;
  std::set<ChunkKey> not_ours_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_UNOPENABLE_CHUNKS_H_
