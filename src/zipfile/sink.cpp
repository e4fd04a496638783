/*
 * Stores archive bytes either in a file, through pwrite at explicit offsets, or in a string in
 * memory. Append extends the archive at its current size, and WriteAt patches a range without
 * moving that end.
 */
#include "zipfile/sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"

namespace tavry::zipfile {

namespace {

// Writes all of `bytes` at `offset`, going on after short writes and interruptions.
base::Result<void> WriteAll(int fd, const std::string& path, uint64_t offset,
                            std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::OsError("write", path, errno);
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

base::Result<void> FileSink::Append(std::span<const uint8_t> bytes) {
  TAVRY_RETURN_IF_ERROR(WriteAll(fd_, path_, size_, bytes));
  // Counted only after a full write, so a failed append leaves the size alone and the next one
  // starts at the same offset.
  size_ += bytes.size();
  return {};
}

base::Result<void> FileSink::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  return WriteAll(fd_, path_, offset, bytes);
}

base::Result<void> StringSink::Append(std::span<const uint8_t> bytes) {
  // The min keeps the subtraction from wrapping. With limit 10 and 8 bytes held, 3 more exceed the
  // 2 left and none are stored.
  if (bytes.size() > limit_ - std::min<uint64_t>(limit_, bytes_.size())) {
    return ErrArchiveTooLarge;
  }
  bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {};
}

base::Result<void> StringSink::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  // Subtracting after the offset check avoids the overflow that `offset + bytes.size()` could
  // have.
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
    return base::Error::New("zipfile: a write past the end of the archive");
  }
  std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
  return {};
}

}  // namespace tavry::zipfile
