// Where an archive's bytes go. The writer appends, and goes back once per entry to fill in the
// checksum and sizes of its local header, so a sink must allow writing at an earlier offset.
//
//   FileSink out(fd, "/home/ann/notes.zip");
//   StringSink mem(256 << 20);          // refuses to grow past 256 MiB
//
// Thread safety: a sink is used by one writer at a time.
#ifndef TAVRY_ZIPFILE_SINK_H_
#define TAVRY_ZIPFILE_SINK_H_

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tavry::zipfile {

inline const base::Error ErrArchiveTooLarge =
    base::Error::New("zipfile: the archive is larger than its limit");

class Sink {
 public:
  virtual ~Sink() = default;
  virtual base::Result<void> Append(std::span<const uint8_t> bytes) = 0;
  // REQUIRES: [offset, offset + bytes.size()) was appended before.
  virtual base::Result<void> WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  // The bytes appended so far.
  virtual uint64_t Size() const = 0;
};

// Writes to an open file descriptor positioned at its start; the descriptor stays the caller's.
// Errors are OsErrors naming `path`.
class FileSink final : public Sink {
 public:
  FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  base::Result<void> Append(std::span<const uint8_t> bytes) override;
  base::Result<void> WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  uint64_t Size() const override { return size_; }

 private:
  int fd_;
  std::string path_;
  uint64_t size_ = 0;
};

// Keeps the archive in memory; an append past `limit` bytes fails with ErrArchiveTooLarge.
class StringSink final : public Sink {
 public:
  explicit StringSink(uint64_t limit) : limit_(limit) {}
  base::Result<void> Append(std::span<const uint8_t> bytes) override;
  base::Result<void> WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  uint64_t Size() const override { return bytes_.size(); }
  std::string Take() { return std::move(bytes_); }

 private:
  uint64_t limit_;
  std::string bytes_;
};

}  // namespace tavry::zipfile

#endif  // TAVRY_ZIPFILE_SINK_H_
