// The pixel buffers one document's image decodes may hold at once. A decode takes its share
// before allocating and gives it back when done; past the budget it waits for others to finish,
// so a page of a hundred huge images decodes a few at a time instead of exhausting memory.
//
//   PixelBudget::Lease lease = budget.Acquire(4 * w * h);   // may wait
//
// A request larger than the whole budget waits until nothing else is held, then goes ahead
// alone: it can never be met otherwise. Thread safety: any number of threads at once.
#ifndef TAVRY_PDFRENDER_IMAGE_BUDGET_H_
#define TAVRY_PDFRENDER_IMAGE_BUDGET_H_

#include <cstdint>

#include "base/mutex.h"

namespace tavry::pdfrender::image {

inline constexpr int64_t kDefaultPixelBudget = int64_t{2} << 30;

class PixelBudget {
 public:
  // Gives its bytes back when it goes.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();

   private:
    friend class PixelBudget;
    Lease(PixelBudget* b, int64_t bytes) : budget_(b), bytes_(bytes) {}
    PixelBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
  };

  explicit PixelBudget(int64_t bytes) : limit_(bytes > 0 ? bytes : kDefaultPixelBudget) {}
  PixelBudget(const PixelBudget&) = delete;
  PixelBudget& operator=(const PixelBudget&) = delete;

  // REQUIRES: bytes ≥ 0.
  Lease Acquire(int64_t bytes);
  int64_t InUse() const;

 private:
  void Release(int64_t bytes);

  const int64_t limit_;
  mutable base::Mutex mu_;
  base::CondVar cv_;
  int64_t in_use_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_BUDGET_H_
