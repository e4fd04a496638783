// LetGoRecords: the changes a DocStore let go of, by note: hashes of history this device keeps
// no more (thinned away, behind a cut, or built on either), which arrivals of them are dropped
// for. Kept in letgo/<note> under the blob store's root as 32-byte change hashes, appended.
//
//   TAVRY_RETURN_IF_ERROR(store.let_go().LetGo(hashes, /*reset_bucket=*/true, note));
//   if (store.let_go().IsLetGo(key)) return;     // dropped, not stored
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_LET_GO_RECORDS_H_
#define TAVRY_VSYNC_DOCSTORE_LET_GO_RECORDS_H_

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class LetGoRecords {
 public:
  // `core` outlives the records.
  explicit LetGoRecords(StoreCore& core) : core_(core) {}
  LetGoRecords(const LetGoRecords&) = delete;
  LetGoRecords& operator=(const LetGoRecords&) = delete;

  // Appends the hashes durably; with `reset_bucket` the note's bucket copy is owed a reset. A
  // torn tail left by a crash is cut first, so the records after it stay aligned.
  base::Result<void> LetGo(const std::vector<Hash32>& hashes, bool reset_bucket,
                           const NoteID& note);
  // The note's let-go set (cached); nothing when no record exists or it cannot be read.
  std::optional<std::set<Hash32>> LetGone(const NoteID& note);
  bool IsLetGo(const ChunkKey& key);
  bool TakeBucketReset(const NoteID& note);
  bool BucketResetOwed() const;
  void ForgetLetGone(const NoteID& note);

 private:
  StoreCore& core_;
  mutable base::Mutex let_go_mu_;
  std::map<NoteID, std::optional<std::set<Hash32>>> let_go_cache_ ABSL_GUARDED_BY(let_go_mu_);
  std::set<NoteID> bucket_reset_ ABSL_GUARDED_BY(let_go_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_LET_GO_RECORDS_H_
