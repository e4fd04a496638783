/*
 * Makes a blocking connection out of one stream's frames, with credit counted in both directions.
 * Push queues what the device sent and Read takes it out, granting credit back; Credit raises the
 * allowance that Write waits for and spends. All share one mutex and one condition variable, and
 * frames are sent only after the mutex is released.
 */
#include "devnode/service_stream.h"

#include <algorithm>
#include <cstring>

#include "cloudmux/credit.h"
#include "cloudmux/frame.h"

namespace tavry::devnode {

ServiceStream::ServiceStream(Send send, std::function<void()> forget, bool grant)
    : send_(std::move(send)),
      forget_(std::move(forget)),
      grant_(grant),
      credit_(cloudmux::kInitialCredit) {}

bool ServiceStream::Push(std::string_view data) {
  std::lock_guard lock(mu_);
  // Late data for a shut stream is dropped but still answered with true, since false would mean
  // the device overran its credit.
  if (shut_) return true;
  // The device starts with kInitialCredit and gets more only as this end reads.
  if (queued_bytes_ + static_cast<int64_t>(data.size()) > cloudmux::kInitialCredit) return false;
  queued_.emplace_back(data);
  queued_bytes_ += static_cast<int64_t>(data.size());
  changed_.notify_all();
  return true;
}

void ServiceStream::Credit(uint32_t bytes) {
  std::lock_guard lock(mu_);
  credit_ += bytes;
  changed_.notify_all();
}

void ServiceStream::Shut() {
  std::lock_guard lock(mu_);
  shut_ = true;
  changed_.notify_all();
}

base::Result<size_t> ServiceStream::Read(std::span<char> into) {
  int64_t grant = 0;
  size_t n = 0;
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !queued_.empty() || shut_; });
    // What was queued before the shut is still delivered; the end shows only once the queue is
    // empty.
    if (queued_.empty()) return base::ErrEndOfStream;
    std::string& front = queued_.front();
    n = std::min(into.size(), front.size());
    std::memcpy(into.data(), front.data(), n);
    front.erase(0, n);
    if (front.empty()) queued_.pop_front();
    queued_bytes_ -= static_cast<int64_t>(n);
    unacked_ += static_cast<int64_t>(n);
    // The swap takes the whole sum and leaves zero, so bytes read are granted once, in batches and
    // not per read.
    if (unacked_ >= cloudmux::kGrantThreshold && !shut_) std::swap(grant, unacked_);
  }
  if (grant > 0 && grant_)
    send_(cloudmux::kCredit, cloudmux::CreditPayload(static_cast<uint32_t>(grant)));
  return n;
}

base::Result<void> ServiceStream::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, cloudmux::kMaxPayload);
    {
      std::unique_lock lock(mu_);
      // Waits until the whole piece is covered, so a piece is never split to fit the credit left.
      changed_.wait(lock, [&] { return credit_ >= static_cast<int64_t>(piece.size()) || shut_; });
      if (shut_) return base::ErrClosed;
      credit_ -= static_cast<int64_t>(piece.size());
    }
    send_(cloudmux::kData, piece);
    bytes.remove_prefix(piece.size());
  }
  return base::Ok();
}

base::Result<void> ServiceStream::Close() {
  {
    std::lock_guard lock(mu_);
    // After Shut or an earlier Close, neither forget_ nor a close frame follows.
    if (shut_) return base::Ok();
    shut_ = true;
    changed_.notify_all();
  }
  forget_();
  send_(cloudmux::kClose, "");
  return base::Ok();
}

}  // namespace tavry::devnode
