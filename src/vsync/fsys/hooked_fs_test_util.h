// The real disk with a hook run before each writing step, named "open" (for writing),
// "replace", "truncate", "rename", "remove", "mkdir" or "syncdir": an error from the hook is the
// step's error and the step is not taken. For tests that make one write fail, or stop or kill the
// process at one.
//
//   HookedFs fs;
//   fs.SetHook([](std::string_view step) { return base::Error::New("the disk is full"); });
//   fs.SetHook(nullptr);   // every step taken again
//
// Thread safety: every method may be called from any thread; the hook runs on the writing thread.
#ifndef TAVRY_VSYNC_FSYS_HOOKED_FS_TEST_UTIL_H_
#define TAVRY_VSYNC_FSYS_HOOKED_FS_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/fsys/fsys.h"

namespace tavry::vsync::testing {

class HookedFs : public Fs {
 public:
  using Hook = std::function<base::Result<void>(std::string_view step)>;

  HookedFs() = default;
  explicit HookedFs(Hook hook) : hook_(std::move(hook)) {}

  // Replaces the hook; null runs none.
  void SetHook(Hook hook) {
    base::MutexLock lock(mu_);
    hook_ = std::move(hook);
  }

  base::Result<std::unique_ptr<File>> Open(const std::string& p, OpenMode m, mode_t perm) override {
    if (m != OpenMode::kRead) TAVRY_RETURN_IF_ERROR(Step("open"));
    return os_.Open(p, m, perm);
  }
  base::Result<FileInfo> Stat(const std::string& p) override { return os_.Stat(p); }
  base::Result<std::string> ReadFile(const std::string& p) override { return os_.ReadFile(p); }
  base::Result<void> ReplaceFile(const std::string& p, std::string_view d, mode_t m) override {
    TAVRY_RETURN_IF_ERROR(Step("replace"));
    return os_.ReplaceFile(p, d, m);
  }
  base::Result<void> Truncate(const std::string& p, int64_t n) override {
    TAVRY_RETURN_IF_ERROR(Step("truncate"));
    return os_.Truncate(p, n);
  }
  base::Result<void> Rename(const std::string& a, const std::string& b) override {
    TAVRY_RETURN_IF_ERROR(Step("rename"));
    return os_.Rename(a, b);
  }
  base::Result<void> Remove(const std::string& p) override {
    TAVRY_RETURN_IF_ERROR(Step("remove"));
    return os_.Remove(p);
  }
  base::Result<void> RemoveAll(const std::string& p) override {
    TAVRY_RETURN_IF_ERROR(Step("remove"));
    return os_.RemoveAll(p);
  }
  base::Result<void> MakeDirs(const std::string& p, mode_t m) override {
    TAVRY_RETURN_IF_ERROR(Step("mkdir"));
    return os_.MakeDirs(p, m);
  }
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& p) override {
    return os_.ReadDir(p);
  }
  base::Result<void> SyncDir(const std::string& p) override {
    TAVRY_RETURN_IF_ERROR(Step("syncdir"));
    return os_.SyncDir(p);
  }

 private:
  base::Result<void> Step(std::string_view step) {
    Hook hook;
    {
      base::MutexLock lock(mu_);
      hook = hook_;
    }
    return hook ? hook(step) : base::Ok();
  }

  Fs& os_ = OsFs();
  base::Mutex mu_;
  Hook hook_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_FSYS_HOOKED_FS_TEST_UTIL_H_
