/*
 * Counts the bytes held under one mutex and makes requests that do not fit wait until a lease is
 * released.
 */
#include "pdfrender/image/budget.h"

#include "base/mutex.h"

namespace tavry::pdfrender::image {

PixelBudget::Lease::~Lease() {
  // A moved-from lease has no budget, so its bytes are returned once.
  if (budget_ != nullptr) budget_->Release(bytes_);
}

PixelBudget::Lease PixelBudget::Acquire(int64_t bytes) {
  base::MutexLock lock(mu_);
  cv_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    return in_use_ == 0 || in_use_ + bytes <= limit_;
  });
  in_use_ += bytes;
  return Lease(this, bytes);
}

int64_t PixelBudget::InUse() const {
  base::MutexLock lock(mu_);
  return in_use_;
}

void PixelBudget::Release(int64_t bytes) {
  {
    base::MutexLock lock(mu_);
    in_use_ -= bytes;
  }
  // All waiters wake, since the freed bytes may suit several.
  cv_.NotifyAll();
}

}  // namespace tavry::pdfrender::image
