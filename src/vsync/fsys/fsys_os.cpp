// The operating system's file system behind Fs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "vsync/fsys/fsys.h"

namespace tavry::vsync {
namespace {

using base::OsError;
using base::Result;

int64_t ModNs(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class OsFile final : public File {
 public:
  OsFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~OsFile() override {
    if (fd_ >= 0) close(fd_);
  }

  Result<size_t> ReadAt(std::span<uint8_t> out, int64_t offset) override {
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = pread(fd_, out.data() + got, out.size() - got, offset + int64_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return OsError("read", path_, errno);
      if (n == 0) break;
      got += size_t(n);
    }
    return got;
  }

  Result<void> Write(base::ByteSpan data) override {
    while (!data.empty()) {
      ssize_t n = write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return OsError("write", path_, errno);
      data = data.subspan(size_t(n));
    }
    return base::Ok();
  }

  Result<int64_t> Size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return OsError("stat", path_, errno);
    return int64_t(st.st_size);
  }

  Result<void> Sync() override {
    if (fsync(fd_) != 0) return OsError("sync", path_, errno);
    return base::Ok();
  }

  Result<void> Close() override {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return OsError("close", path_, errno);
    return base::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class SystemFs final : public Fs {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode, mode_t perm) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
      case OpenMode::kTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    int fd = open(path.c_str(), flags, perm);
    if (fd < 0) return OsError("open", path, errno);
    return std::unique_ptr<File>(new OsFile(fd, path));
  }

  Result<FileInfo> Stat(const std::string& path) override {
    TAVRY_ASSIGN_OR_RETURN(struct stat st, base::Lstat(path));
    return FileInfo{int64_t(st.st_size), ModNs(st), S_ISDIR(st.st_mode)};
  }

  Result<std::string> ReadFile(const std::string& path) override { return base::ReadFile(path); }

  Result<void> ReplaceFile(const std::string& path, std::string_view data, mode_t perm) override {
    return atomicfile::WriteFile(path, data, perm);
  }

  Result<void> ReplaceFileUnsynced(const std::string& path, std::string_view data,
                                   mode_t perm) override {
    return atomicfile::WriteFileUnsynced(path, data, perm);
  }

  Result<void> Truncate(const std::string& path, int64_t size) override {
    while (truncate(path.c_str(), size) != 0) {
      if (errno != EINTR) return OsError("truncate", path, errno);
    }
    return base::Ok();
  }

  Result<void> Rename(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) return base::OsError2("rename", from, to, errno);
    return base::Ok();
  }

  Result<void> Remove(const std::string& path) override { return base::Remove(path); }
  Result<void> RemoveAll(const std::string& path) override { return base::RemoveAll(path); }
  Result<void> MakeDirs(const std::string& path, mode_t perm) override {
    return base::MakeDirs(path, perm);
  }

  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return OsError("open", path, errno);
    std::vector<DirEntry> out;
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        auto st = base::Lstat(path + "/" + name);
        is_dir = st.ok() && S_ISDIR(st->st_mode);
      }
      out.push_back({std::move(name), is_dir});
    }
    int err = errno;
    closedir(dir);
    if (err != 0) return OsError("readdirent", path, err);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
  }

  Result<void> SyncDir(const std::string& path) override {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OsError("open", path, errno);
    int err = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    if (err != 0) return OsError("sync", path, err);
    return base::Ok();
  }
};

}  // namespace

Fs& OsFs() {
  static SystemFs* fs = new SystemFs;
  return *fs;
}

Result<size_t> MemoryFile::ReadAt(std::span<uint8_t> out, int64_t offset) {
  if (offset < 0 || uint64_t(offset) >= bytes_.size()) return size_t{0};
  size_t n = std::min(out.size(), bytes_.size() - size_t(offset));
  std::copy_n(bytes_.begin() + offset, n, out.begin());
  return n;
}

Result<void> MemoryFile::Write(base::ByteSpan) {
  return base::OsError("write", "memory file", EBADF);
}

Result<void> ReadExactly(File& f, std::span<uint8_t> out, int64_t offset) {
  TAVRY_ASSIGN_OR_RETURN(size_t n, f.ReadAt(out, offset));
  if (n != out.size()) return base::Error::New("vsync: short read");
  return base::Ok();
}

Result<void> SyncDirsUpTo(Fs& fs, const std::string& dir, const std::string& top) {
  std::string at = dir;
  while (true) {
    TAVRY_RETURN_IF_ERROR(fs.SyncDir(at));
    if (at == top || at.size() <= top.size()) return base::Ok();
    at = base::DirPath(at);
  }
}

}  // namespace tavry::vsync
