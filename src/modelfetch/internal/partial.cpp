/*
 * Keeps a growing file and a running hash of its content in step. Open hashes what is on disk,
 * Append gives each block to the writing and the hashing lane, and Drain must come before anything
 * that touches the file or the hash directly. Restart returns to zero bytes, while Deliver
 * flushes, closes and renames.
 */
#include "modelfetch/internal/partial.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/crypto.h"
#include "base/os_error.h"

namespace tavry::modelfetch::internal {
namespace {

// Bounds memory when the disk or the hash is slower than the network: Append waits once a lane has
// this many blocks queued.
constexpr size_t kQueuedBlocks = 16;
// Written bytes past this are handed to the disk at once (without waiting for them).
constexpr int64_t kPushEvery = int64_t{8} << 20;

}  // namespace

Partial::Partial(std::string path)
    : path_(std::move(path)),
      hashing_(
          std::make_unique<Lane>(kQueuedBlocks,
                                 [this](const std::string& block) -> std::optional<base::Error> {
                                   hash_.Update(block);
                                   return std::nullopt;
                                 })),
      writing_(std::make_unique<Lane>(
          kQueuedBlocks, [this](const std::string& block) { return WriteBlock(block); })) {}

Partial::~Partial() {
  // Both lanes finish here, because queued blocks still need the descriptor and the hash.
  writing_.reset();
  hashing_.reset();
  if (fd_ >= 0) ::close(fd_);
}

base::Result<void> Partial::Open() {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return base::OsError("open", path_, errno);
  std::vector<uint8_t> buf(size_t{1} << 20);
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::OsError("read", path_, errno);
    if (n == 0) break;
    // Reading to the end also leaves the file offset there, which is where WriteBlock continues.
    hash_.Update(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
    present_ += n;
  }
  written_ = pushed_to_disk_ = present_;
  return {};
}

base::Result<void> Partial::Restart() {
  // Blocks still queued would otherwise land in the emptied file. A failed write stays with its
  // lane, so it is returned here too.
  TAVRY_RETURN_IF_ERROR(Drain());
  // Truncating does not move the offset; without the seek the next write would leave a gap of
  // zeros at the start.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    return base::OsError("truncate", path_, errno);
  }
  hash_.Reset();
  present_ = written_ = pushed_to_disk_ = 0;
  return {};
}

base::Result<void> Partial::Append(std::string block) {
  // Both lanes share one immutable copy of the block, freed when the last of them lets go.
  auto shared = std::make_shared<const std::string>(std::move(block));
  if (auto failed = writing_->Push(shared)) return *failed;
  (void)hashing_->Push(shared);  // hashing cannot fail
  present_ += static_cast<int64_t>(shared->size());
  return {};
}

base::Result<void> Partial::Drain() {
  (void)hashing_->Drain();
  if (auto failed = writing_->Drain()) return *failed;
  return {};
}

std::string Partial::Digest() { return base::Hex(hash_.Final()); }

base::Result<void> Partial::Deliver(const std::string& to) {
  TAVRY_RETURN_IF_ERROR(Drain());
  // The content is on disk before the rename, so the final name does not appear ahead of its
  // bytes.
  if (::fsync(fd_) != 0) return base::OsError("sync", path_, errno);
  int fd = fd_;
  // Cleared before the close so that the destructor does not close the descriptor a second time.
  fd_ = -1;
  if (::close(fd) != 0) return base::OsError("close", path_, errno);
  if (std::rename(path_.c_str(), to.c_str()) != 0)
    return base::OsError2("rename", path_, to, errno);
  return {};
}

std::optional<base::Error> Partial::WriteBlock(const std::string& block) {
  size_t done = 0;
  // A write may take only part of the block, so the rest is offered again from where it ended.
  while (done < block.size()) {
    ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::OsError("write", path_, errno);
    done += static_cast<size_t>(n);
  }
  written_ += static_cast<int64_t>(block.size());
  if (written_ - pushed_to_disk_ >= kPushEvery) {
    ::sync_file_range(fd_, pushed_to_disk_, written_ - pushed_to_disk_, SYNC_FILE_RANGE_WRITE);
    pushed_to_disk_ = written_;
  }
  return std::nullopt;
}

}  // namespace tavry::modelfetch::internal
