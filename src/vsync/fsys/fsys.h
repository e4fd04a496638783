// The file system as the document store sees it. Every write of the store goes through an Fs, so
// tests can run the store over SimFs (sim_fs_test_util.h), which keeps only what was synced, and
// crash it at any step.
//
//   Fs& fs = OsFs();
//   TAVRY_ASSIGN_OR_RETURN(auto f, fs.Open(path, OpenMode::kAppend, 0644));
//   TAVRY_RETURN_IF_ERROR(f->Append(record));
//   TAVRY_RETURN_IF_ERROR(f->Sync());
//
// Errors are OsErrors (base/os_error.h): Is(err, base::ErrNotExist) works on every Fs.
// Thread safety: an Fs may be used from any thread; one File by one thread at a time.
#ifndef TAVRY_VSYNC_FSYS_FSYS_H_
#define TAVRY_VSYNC_FSYS_FSYS_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"

namespace tavry::vsync {

struct FileInfo {
  int64_t size = 0;
  int64_t mod_ns = 0;  // modification time, Unix nanoseconds
  bool is_dir = false;
};

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

class File {
 public:
  virtual ~File() = default;
  // Fills `out` from `offset`; fewer bytes only at the end of the file.
  virtual base::Result<size_t> ReadAt(std::span<uint8_t> out, int64_t offset) = 0;
  // Writes all of `data` at the end of the file (or, for a file made by kTruncate, after what was
  // written before).
  virtual base::Result<void> Write(base::ByteSpan data) = 0;
  virtual base::Result<int64_t> Size() = 0;
  virtual base::Result<void> Sync() = 0;
  virtual base::Result<void> Close() = 0;
};

enum class OpenMode {
  kRead,      // read only; a missing file is ErrNotExist
  kAppend,    // write only at the end, created when missing
  kTruncate,  // write only, created or emptied
};

class Fs {
 public:
  virtual ~Fs() = default;
  virtual base::Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode,
                                                   mode_t perm) = 0;
  // The entry at `path`, symbolic links not followed.
  virtual base::Result<FileInfo> Stat(const std::string& path) = 0;
  virtual base::Result<std::string> ReadFile(const std::string& path) = 0;
  // Replaces the file whole and durably: temporary file beside it, written and synced, renamed
  // over the target, folder synced. Missing folders are made (0755).
  virtual base::Result<void> ReplaceFile(const std::string& path, std::string_view data,
                                         mode_t perm) = 0;
  // As ReplaceFile, but nothing is synced: a reader sees the old file or the new one whole, and
  // after a crash the path may hold the old file, the new one, an empty one or none. Only for a
  // file whose readers check it and fall back to what it was made from. Durable unless an Fs
  // has a cheaper way.
  virtual base::Result<void> ReplaceFileUnsynced(const std::string& path, std::string_view data,
                                                 mode_t perm) {
    return ReplaceFile(path, data, perm);
  }
  virtual base::Result<void> Truncate(const std::string& path, int64_t size) = 0;
  virtual base::Result<void> Rename(const std::string& from, const std::string& to) = 0;
  // A file or an empty folder.
  virtual base::Result<void> Remove(const std::string& path) = 0;
  // Everything below `path` and `path` itself; a missing path is no error.
  virtual base::Result<void> RemoveAll(const std::string& path) = 0;
  // `path` and missing ancestors; an existing folder is no error.
  virtual base::Result<void> MakeDirs(const std::string& path, mode_t perm) = 0;
  // The entries sorted by name, without "." and "..".
  virtual base::Result<std::vector<DirEntry>> ReadDir(const std::string& path) = 0;
  // Makes the folder's entries (creations, renames, removals) durable.
  virtual base::Result<void> SyncDir(const std::string& path) = 0;
};

// The operating system's file system. Whole files are replaced by atomicfile::WriteFile.
Fs& OsFs();

// A read-only File over bytes held in memory (for readers run on buffers).
class MemoryFile final : public File {
 public:
  explicit MemoryFile(base::ByteSpan bytes) : bytes_(bytes) {}
  base::Result<size_t> ReadAt(std::span<uint8_t> out, int64_t offset) override;
  base::Result<void> Write(base::ByteSpan) override;
  base::Result<int64_t> Size() override { return int64_t(bytes_.size()); }
  base::Result<void> Sync() override { return base::Ok(); }
  base::Result<void> Close() override { return base::Ok(); }

 private:
  base::ByteSpan bytes_;
};

// Reads exactly `out.size()` bytes at `offset`; "vsync: short read" when the file ends first.
base::Result<void> ReadExactly(File& f, std::span<uint8_t> out, int64_t offset);

// Syncs `dir` and each folder above it up to and including `top`.
base::Result<void> SyncDirsUpTo(Fs& fs, const std::string& dir, const std::string& top);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_FSYS_FSYS_H_
