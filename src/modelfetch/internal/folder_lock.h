// The advisory lock on a model's folder ("NAME/.lock") that serialises its deliveries, across
// tasks and processes alike.
#ifndef TAVRY_MODELFETCH_INTERNAL_FOLDER_LOCK_H_
#define TAVRY_MODELFETCH_INTERNAL_FOLDER_LOCK_H_

#include <string>

#include "base/context.h"
#include "base/result.h"

namespace tavry::modelfetch::internal {

class FolderLock {
 public:
  // Waits for the lock on `folder` until it is free or the context ends (its cause is returned).
  static base::Result<FolderLock> Take(const base::Context& ctx, const std::string& folder);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tavry::modelfetch::internal

#endif  // TAVRY_MODELFETCH_INTERNAL_FOLDER_LOCK_H_
