/*
 * Wraps the system's file system in the same interface: reading calls are handed on, and calls
 * that would change the disk get one shared error before the system sees them.
 */
#include "doctor/read_only_fs.h"

namespace tavry::doctor {
namespace {

class ReadOnly final : public vsync::Fs {
 public:
  base::Result<std::unique_ptr<vsync::File>> Open(const std::string& path, vsync::OpenMode mode,
                                                  mode_t perm) override {
    // Tested before the file is opened, since opening for writing can itself create or cut a file
    // before a byte is written.
    if (mode != vsync::OpenMode::kRead) return ErrCheckWritesNothing;
    return os_.Open(path, mode, perm);
  }
  base::Result<vsync::FileInfo> Stat(const std::string& path) override { return os_.Stat(path); }
  base::Result<std::string> ReadFile(const std::string& path) override {
    return os_.ReadFile(path);
  }
  base::Result<void> ReplaceFile(const std::string&, std::string_view, mode_t) override {
    return ErrCheckWritesNothing;
  }
  base::Result<void> ReplaceFileUnsynced(const std::string&, std::string_view, mode_t) override {
    return ErrCheckWritesNothing;
  }
  base::Result<void> Truncate(const std::string&, int64_t) override {
    return ErrCheckWritesNothing;
  }
  base::Result<void> Rename(const std::string&, const std::string&) override {
    return ErrCheckWritesNothing;
  }
  base::Result<void> Remove(const std::string&) override { return ErrCheckWritesNothing; }
  base::Result<void> RemoveAll(const std::string&) override { return ErrCheckWritesNothing; }
  base::Result<void> MakeDirs(const std::string&, mode_t) override { return ErrCheckWritesNothing; }
  base::Result<std::vector<vsync::DirEntry>> ReadDir(const std::string& path) override {
    return os_.ReadDir(path);
  }
  // Nothing was written here, so there is nothing to make durable.
  base::Result<void> SyncDir(const std::string&) override { return {}; }

 private:
  // Borrowed, not owned; it is the one member, so the view keeps no state of its own.
  vsync::Fs& os_ = vsync::OsFs();
};

}  // namespace

// Built on the first call, once even when several threads arrive together, and kept until the
// process ends; callers borrow it.
vsync::Fs& ReadOnlyFs() {
  static ReadOnly fs;
  return fs;
}

}  // namespace tavry::doctor
