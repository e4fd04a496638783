// Convergence marks: per bucket, the bucket's digest and the store's digest at the end of the
// last round that left both sides level, so that the next round can be skipped after one small
// digest request when neither side moved; and counts of futile pushes (rounds that found the
// bucket empty and pushed the store into it), by which a node that keeps nothing shows.
//
//   if (store.BucketConverged(peer)) return;   // one digest request, often no listing
//   ... the round; it writes the mark with MarkConverged ...
//   marks.KeepIn(fs, state + "/buckets.json");   // once, while the vault opens
//   marks.Load();                                // the marks of the last run
//   marks.Set(bucket, mark); marks.Save();       // after a round that converged
//
// Digests are those of key_digest.h.
#ifndef TAVRY_VSYNC_DOCSTORE_CONVERGENCE_H_
#define TAVRY_VSYNC_DOCSTORE_CONVERGENCE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/fsys/fsys.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// Optional operations of a bucket peer that the marks use; a peer offers one by deriving from
// it.
class BucketKeyed {
 public:
  virtual ~BucketKeyed() = default;
  // The bucket's identity for convergence marks and futility counts.
  virtual std::string BucketKey() const = 0;
};
class BucketDigester {
 public:
  virtual ~BucketDigester() = default;
  // The bucket's digest alone: one small request.
  virtual base::Result<Hash32> Digest() = 0;
};

// The mark of one bucket.
struct ConvergedAt {
  Hash32 remote{};  // the bucket's digest the round expected after its pushes
  Hash32 local{};   // the store's digest at the end of the round
  // The round passed over bucket chunks no key here opens; such a mark is never saved, and
  // counts only while the key ring's capability epoch is the non-zero `caps`.
  bool deferred = false;
  uint64_t caps = 0;
  uint16_t gen = 0;  // the home key generation at the end of the round
  bool operator==(const ConvergedAt&) const = default;
};

using ConvergedMarks = std::map<std::string, ConvergedAt>;

// The saved form: an object by bucket key of {"remote": [32 numbers], "local": [32 numbers],
// "gen": n}; `deferred` and `caps` are not saved.
std::string ConvergedMarksJson(const ConvergedMarks& marks);
// Marks read back: deferred clear, caps 0. An error naming the bucket key when an entry is not
// of that form (a digest not exactly 32 numbers of 0 to 255, a generation past 65,535), and
// "vsync: convergence marks: not a JSON object" for anything else; nothing is kept then.
base::Result<ConvergedMarks> ParseConvergedMarks(std::string_view text);

// The marks and the futility counts of one store, each under its own lock, held only while a
// map is read or changed. Thread safety: every method may be called from any thread.
class ConvergenceMarks {
 public:
  std::optional<ConvergedAt> Get(const std::string& bucket) const;
  // Replaces the bucket's mark whole.
  void Set(const std::string& bucket, const ConvergedAt& mark);
  // Folds the keys' digest into both sides of the bucket's mark; nothing without a mark.
  void Pushed(const std::string& bucket, const Hash32& keys_digest);
  // The marks that are not deferred.
  ConvergedMarks Saved() const;
  // Adds the marks of buckets that have none.
  void Restore(const ConvergedMarks& saved);
  // Drops every mark, and the saved file with them before returning: a mark forgotten because
  // the bucket must take chunks again would otherwise come back at the next open.
  void Forget();

  // ---- The saved file (convergence_file.cpp) ----
  // From now on the marks are saved at `path` on `fs`, which must outlive this object. Set once,
  // while the vault opens and before any round.
  void KeepIn(Fs& fs, std::string path);
  // Replaces the file whole with the marks that are not deferred, or removes it when there are
  // none, so that the file never holds a mark memory no longer has. Nothing without a file. The
  // file system's errors; the file keeps what it held then.
  base::Result<void> Save();
  // Restores the saved marks; no file is none. The read's errors and ParseConvergedMarks's,
  // nothing restored then.
  base::Result<void> Load();

  // A futile round adds one to the bucket's count; any other clears it.
  void NotePushFutility(const std::string& bucket, bool futile);
  // The bucket with the highest count and that count; empty and 0 without counts.
  std::pair<std::string, int64_t> FutilePushes() const;

 private:
  // Taken before converged_mu_, and held across the file's writes, so that a save and a forget
  // reach the disk in the order they took the marks.
  base::Mutex file_mu_;
  Fs* fs_ ABSL_GUARDED_BY(file_mu_) = nullptr;
  std::string path_ ABSL_GUARDED_BY(file_mu_);
  mutable base::Mutex converged_mu_;
  ConvergedMarks converged_ ABSL_GUARDED_BY(converged_mu_);
  mutable base::Mutex futile_mu_;
  std::map<std::string, int64_t> futile_ ABSL_GUARDED_BY(futile_mu_);
};

// The local digest remembered at one write mark of the blob store. Thread safety: any thread.
class DigestCache {
 public:
  std::optional<Hash32> At(int64_t mark) const;
  // Keeps only this entry.
  void Put(int64_t mark, const Hash32& digest);

 private:
  mutable base::Mutex mu_;
  std::optional<std::pair<int64_t, Hash32>> entry_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_CONVERGENCE_H_
