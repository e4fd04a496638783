/*
 * Passes deltas from a producing thread to a consuming one through a bounded queue under one mutex
 * and condition variable. Send waits for room, Next for an item; Close lets the consumer drain
 * what is queued, while Abandon discards it and turns senders away.
 */
#include "assist/delta_stream.h"

#include <stop_token>

namespace tavry::assist {
namespace internal {

bool DeltaQueue::Send(const base::Context& ctx, Delta delta) {
  // Registered before mu_ is taken: if stop was already requested, the callback runs right here
  // and locks mu_ itself. Locals die in reverse order, so mu_ is also free again when the
  // destructor waits for a running callback.
  std::stop_callback wake(ctx.stop, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu_);
  auto ready = [&] { return abandoned_ || items_.size() < kCapacity || ctx.Done(); };
  if (ctx.deadline == base::Context::Clock::time_point::max()) {
    changed_.wait(lock, ready);
  } else {
    changed_.wait_until(lock, ctx.deadline, ready);
  }
  if (abandoned_ || ctx.Done()) return false;
  items_.push_back(std::move(delta));
  changed_.notify_all();
  return true;
}

void DeltaQueue::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<Delta> DeltaQueue::Next() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  Delta d = std::move(items_.front());
  items_.pop_front();
  changed_.notify_all();
  return d;
}

void DeltaQueue::Abandon() {
  std::lock_guard<std::mutex> lock(mu_);
  abandoned_ = true;
  items_.clear();
  changed_.notify_all();
}

}  // namespace internal

DeltaStream::~DeltaStream() {
  if (queue_) queue_->Abandon();
}

}  // namespace tavry::assist
