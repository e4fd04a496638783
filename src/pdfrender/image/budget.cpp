#include "pdfrender/image/budget.h"

namespace tavry::pdfrender::image {

PixelBudget::Lease::~Lease() {
  if (budget_ != nullptr) budget_->Release(bytes_);
}

PixelBudget::Lease PixelBudget::Acquire(int64_t bytes) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= limit_; });
  in_use_ += bytes;
  return Lease(this, bytes);
}

int64_t PixelBudget::InUse() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

void PixelBudget::Release(int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    in_use_ -= bytes;
  }
  cv_.notify_all();
}

}  // namespace tavry::pdfrender::image
