// An unfinished download ("FILE.partial") with the SHA-256 of every byte it holds.
//
// Appended blocks are written and hashed on a task of the partial's own while the caller
// receives the next ones, so that the network, the hash and the disk overlap; the file's pages
// are pushed to the disk as they fill, so the flush before delivery has little left to do.
//
// Thread safety: one caller at a time; while blocks are queued the writing lane alone touches the
// file and the hashing lane alone the hash.
#ifndef TAVRY_MODELFETCH_INTERNAL_PARTIAL_H_
#define TAVRY_MODELFETCH_INTERNAL_PARTIAL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/sha256.h"
#include "modelfetch/internal/lane.h"

namespace tavry::modelfetch::internal {

class Partial {
 public:
  explicit Partial(std::string path);
  ~Partial();
  Partial(const Partial&) = delete;
  Partial& operator=(const Partial&) = delete;

  // Opens (creating with 0644) and hashes what is there; new bytes go after it.
  base::Result<void> Open();
  // Empties the file and the hash.
  base::Result<void> Restart();
  // Hands a block over for writing and hashing; waits while many are queued. A failed earlier
  // write is returned here or by Drain.
  base::Result<void> Append(std::string block);
  // Waits until every block handed over is written and hashed; the first write failure.
  base::Result<void> Drain();
  // The digest of what is present, in lower-case hex. REQUIRES: Drain succeeded.
  std::string Digest();
  // Flushes the file to disk, closes it and renames it to `to`.
  base::Result<void> Deliver(const std::string& to);

  // Bytes present, counting blocks handed over and not yet written.
  int64_t present() const { return present_; }

 private:
  std::optional<base::Error> WriteBlock(const std::string& block);

  std::string path_;
  int fd_ = -1;
  int64_t present_ = 0;
  base::Sha256 hash_;           // the hashing lane's while blocks are queued
  int64_t written_ = 0;         // the writing lane's while blocks are queued
  int64_t pushed_to_disk_ = 0;  // likewise
  // Last, so that they finish their blocks before the file and the hash go.
  std::unique_ptr<Lane> hashing_;
  std::unique_ptr<Lane> writing_;
};

}  // namespace tavry::modelfetch::internal

#endif  // TAVRY_MODELFETCH_INTERNAL_PARTIAL_H_
