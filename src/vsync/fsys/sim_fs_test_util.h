// A file system in memory that keeps apart what a process sees and what a power loss would leave:
// written bytes survive only once their file was synced, and an entry made, renamed or removed
// only once its folder was synced. Crash() throws away everything else, keeping (when asked) a
// torn prefix of unsynced appends, as a disk may after power loss.
//
//   SimFs fs;
//   fs.CrashAtStep(12);           // the 12th writing step fails, and every later one
//   ... run the store until it fails ...
//   fs.Crash(/*keep_torn=*/true); // what the disk holds after the power came back
//
// Writing steps: each open for writing, write, sync, truncate, rename, removal, folder made and
// folder sync. Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_FSYS_SIM_FS_TEST_UTIL_H_
#define TAVRY_VSYNC_FSYS_SIM_FS_TEST_UTIL_H_

#include <map>

#include "base/mutex.h"
#include "vsync/fsys/fsys.h"

namespace tavry::vsync {

inline const base::Error ErrSimulatedCrash = base::Error::New("simulated crash");

class SimFs final : public Fs {
 public:
  SimFs();

  // The `step`-th writing step from now (1 is the next) fails with ErrSimulatedCrash, and so does
  // every later one until Crash(). 0 turns the crash off.
  void CrashAtStep(int64_t step);
  // Only the `step`-th writing step from now fails, with ErrSimulatedCrash: a disk that refuses
  // one write and takes the next. 0 turns it off.
  void FailStep(int64_t step);
  // The writing steps taken since the last CrashAtStep or Crash.
  int64_t Steps() const;
  // Keeps only what was synced, and forgets the crash point.
  void Crash(bool keep_torn);

  base::Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode,
                                           mode_t perm) override;
  base::Result<FileInfo> Stat(const std::string& path) override;
  base::Result<std::string> ReadFile(const std::string& path) override;
  base::Result<void> ReplaceFile(const std::string& path, std::string_view data,
                                 mode_t perm) override;
  // Nothing synced: a crash keeps what stood at the path before, as far as it was synced.
  base::Result<void> ReplaceFileUnsynced(const std::string& path, std::string_view data,
                                         mode_t perm) override;
  base::Result<void> Truncate(const std::string& path, int64_t size) override;
  base::Result<void> Rename(const std::string& from, const std::string& to) override;
  base::Result<void> Remove(const std::string& path) override;
  base::Result<void> RemoveAll(const std::string& path) override;
  base::Result<void> MakeDirs(const std::string& path, mode_t perm) override;
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& path) override;
  base::Result<void> SyncDir(const std::string& path) override;

  struct Node;

 private:
  // A temporary file beside `path`, synced when asked, renamed over it; the folder not synced.
  base::Result<void> WriteAndRename(const std::string& path, std::string_view data, mode_t perm,
                                    bool sync_file);
  friend class SimFile;
  base::Result<void> StepLocked(std::string_view op, const std::string& path)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<std::shared_ptr<Node>> FindLocked(const std::string& path, std::string_view op)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  struct Parent {
    std::shared_ptr<Node> dir;
    std::string name;
  };
  base::Result<Parent> ParentLocked(const std::string& path, std::string_view op)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  mutable base::Mutex mu_;
  std::shared_ptr<Node> root_ ABSL_GUARDED_BY(mu_);
  int64_t clock_ ABSL_GUARDED_BY(mu_) = 1;
  int64_t steps_ ABSL_GUARDED_BY(mu_) = 0;
  int64_t crash_at_ ABSL_GUARDED_BY(mu_) = 0;
  bool crashed_ ABSL_GUARDED_BY(mu_) = false;
  int64_t fail_at_ ABSL_GUARDED_BY(mu_) = 0;
  int64_t temp_counter_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_FSYS_SIM_FS_TEST_UTIL_H_
