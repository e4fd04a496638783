// The real disk, with the process killing itself (SIGKILL) just before the k-th call of one
// named step: "replace", "truncate", "rename" or "syncdir". For tests that fork a child to kill.
#ifndef TAVRY_VSYNC_FSYS_KILLING_FS_TEST_UTIL_H_
#define TAVRY_VSYNC_FSYS_KILLING_FS_TEST_UTIL_H_

#include <signal.h>
#include <unistd.h>

#include <string>

#include "vsync/fsys/fsys.h"

namespace tavry::vsync::testing {

class KillingFs final : public Fs {
 public:
  KillingFs(std::string step, int k) : step_(std::move(step)), left_(k) {}
  base::Result<std::unique_ptr<File>> Open(const std::string& p, OpenMode m, mode_t perm) override {
    return os_.Open(p, m, perm);
  }
  base::Result<FileInfo> Stat(const std::string& p) override { return os_.Stat(p); }
  base::Result<std::string> ReadFile(const std::string& p) override { return os_.ReadFile(p); }
  base::Result<void> ReplaceFile(const std::string& p, std::string_view d, mode_t m) override {
    Point("replace");
    return os_.ReplaceFile(p, d, m);
  }
  base::Result<void> Truncate(const std::string& p, int64_t n) override {
    Point("truncate");
    return os_.Truncate(p, n);
  }
  base::Result<void> Rename(const std::string& a, const std::string& b) override {
    Point("rename");
    return os_.Rename(a, b);
  }
  base::Result<void> Remove(const std::string& p) override { return os_.Remove(p); }
  base::Result<void> RemoveAll(const std::string& p) override { return os_.RemoveAll(p); }
  base::Result<void> MakeDirs(const std::string& p, mode_t m) override {
    return os_.MakeDirs(p, m);
  }
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& p) override {
    return os_.ReadDir(p);
  }
  base::Result<void> SyncDir(const std::string& p) override {
    Point("syncdir");
    return os_.SyncDir(p);
  }

 private:
  void Point(std::string_view step) {
    if (step == step_ && --left_ == 0) kill(getpid(), SIGKILL);
  }
  Fs& os_ = OsFs();
  std::string step_;
  int left_;
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_FSYS_KILLING_FS_TEST_UTIL_H_
