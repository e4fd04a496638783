// A hook the vault host sets while other tasks may already call it: replaced whole, read without
// a lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_ATOMIC_HOOK_H_
#define TAVRY_RECONCILE_COORDINATOR_ATOMIC_HOOK_H_

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace tavry::reconcile {

template <typename Signature>
class AtomicHook {
 public:
  void Set(std::function<Signature> fn) {
    fn_.store(fn ? std::make_shared<const std::function<Signature>>(std::move(fn)) : nullptr);
  }
  // Calls the hook when one is set.
  template <typename... Args>
  void operator()(Args&&... args) const {
    if (auto fn = fn_.load()) (*fn)(std::forward<Args>(args)...);
  }
  bool IsSet() const { return fn_.load() != nullptr; }
  // The hook as set now, null when none is: for hooks whose answer the caller needs.
  std::shared_ptr<const std::function<Signature>> Get() const { return fn_.load(); }

 private:
  std::atomic<std::shared_ptr<const std::function<Signature>>> fn_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ATOMIC_HOOK_H_
