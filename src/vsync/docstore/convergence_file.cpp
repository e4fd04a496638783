// The marks across runs: one small JSON file, replaced whole, so that a kill at any moment
// leaves the marks of one save or of the next, never a mix, and removed the moment the marks
// are forgotten.
#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "vsync/docstore/convergence.h"

namespace tavry::vsync {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

base::Result<void> RemoveDurably(Fs& fs, const std::string& path) {
  if (auto removed = fs.Remove(path); !removed.ok()) {
    if (base::Is(removed.error(), base::ErrNotExist)) return base::Ok();
    return removed.error();
  }
  return fs.SyncDir(FolderOf(path));
}

}  // namespace

void ConvergenceMarks::KeepIn(Fs& fs, std::string path) {
  base::MutexLock lock(file_mu_);
  fs_ = &fs;
  path_ = std::move(path);
}

base::Result<void> ConvergenceMarks::Save() {
  base::MutexLock lock(file_mu_);
  if (fs_ == nullptr) return base::Ok();
  const ConvergedMarks marks = Saved();
  if (marks.empty()) return RemoveDurably(*fs_, path_);
  return fs_->ReplaceFile(path_, ConvergedMarksJson(marks), 0600);
}

base::Result<void> ConvergenceMarks::Load() {
  std::string text;
  {
    base::MutexLock lock(file_mu_);
    if (fs_ == nullptr) return base::Ok();
    auto read = fs_->ReadFile(path_);
    if (!read.ok()) {
      if (base::Is(read.error(), base::ErrNotExist)) return base::Ok();
      return read.error();
    }
    text = *std::move(read);
  }
  TAVRY_ASSIGN_OR_RETURN(ConvergedMarks saved, ParseConvergedMarks(text));
  Restore(saved);
  return base::Ok();
}

void ConvergenceMarks::Forget() {
  base::MutexLock lock(file_mu_);
  {
    base::MutexLock marks_lock(converged_mu_);
    converged_.clear();
  }
  if (fs_ == nullptr) return;
  if (auto removed = RemoveDurably(*fs_, path_); !removed.ok()) {
    base::Logf("vsync: the saved convergence marks stay in {}: {}", path_, removed.error().Text());
  }
}

}  // namespace tavry::vsync
