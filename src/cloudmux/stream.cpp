#include "cloudmux/stream.h"

#include <algorithm>
#include <utility>

#include "base/mutex.h"
#include "cloudmux/errors.h"
#include "cloudmux/frame.h"
#include "cloudmux/session_core.h"
#include "cloudmux/wait_until.h"

namespace tavry::cloudmux {

Stream::Stream(std::shared_ptr<SessionCore> session, uint64_t id)
    : session_(std::move(session)), id_(id), credit_(session_->options()) {}

Stream::~Stream() = default;

base::Result<size_t> Stream::Read(std::span<char> into) {
  if (opening_) {
    std::optional<base::Result<void>> opened =
        session_->FinishOpen(id_, *opening_, open_until_, read_deadline_.load());
    if (!opened) return base::ErrDeadlineExceeded;
    opening_ = nullptr;
    if (!opened->ok()) open_failed_ = opened->error();
  }
  if (open_failed_) return *open_failed_;
  if (rest_at_ == rest_.size()) {
    base::MutexLock lock(mu_);
    for (;;) {
      if (!queue_.empty()) {
        rest_ = std::move(queue_.front());
        rest_at_ = 0;
        queue_.pop_front();
        break;
      }
      if (closed_.load()) return base::ErrEndOfStream;
      base::Deadline deadline = read_deadline_.load();
      if (base::Deadline::clock::now() >= deadline) return base::ErrDeadlineExceeded;
      // Woken by a payload, by shut-down, or by a new deadline, which is then read again.
      WaitUntil(arrived_, lock, deadline, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
        return !queue_.empty() || closed_.load() || read_deadline_.load() != deadline;
      });
    }
  }
  size_t n = std::min(into.size(), rest_.size() - rest_at_);
  std::copy_n(rest_.data() + rest_at_, n, into.data());
  rest_at_ += n;
  Consumed(n);
  return n;
}

void Stream::Consumed(size_t n) {
  queued_bytes_.fetch_sub(static_cast<int64_t>(n));
  std::optional<uint32_t> grant = grantor_.Consumed(n);
  // A failed send ends the session, and with it this stream; the bytes read stay read.
  if (grant && !closed_.load()) (void)session_->Send(kCredit, id_, CreditPayload(*grant));
}

base::Result<void> Stream::CheckWritable() const {
  if (closed_.load()) return ErrConnClosed;
  if (base::Deadline::clock::now() >= write_deadline_.load()) return base::ErrDeadlineExceeded;
  return base::Ok();
}

base::Result<void> Stream::Write(std::string_view bytes) {
  if (closed_.load()) return ErrConnClosed;
  auto check = [this] { return CheckWritable(); };
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kMaxPayload);
    bool may_give_up = write_deadline_.load() == base::kNoDeadline;
    base::Result<void> credit =
        credit_.Await(static_cast<int64_t>(piece.size()), check, may_give_up);
    if (!credit.ok()) {
      if (base::Is(credit.error(), ErrCreditStalled)) (void)Close();
      return credit.error();
    }
    TAVRY_RETURN_IF_ERROR(session_->Send(kData, id_, piece));
    bytes.remove_prefix(piece.size());
  }
  return base::Ok();
}

base::Result<void> Stream::Close() {
  if (closed_.load()) return base::Ok();
  (void)session_->Remove(id_);
  // Whoever shut the stream down first, this call, the peer's close or the session's end, is the
  // one that had something to say.
  if (!ShutDown()) return base::Ok();
  return session_->Send(kClose, id_, "");
}

bool Stream::ShutDown() {
  if (closed_.exchange(true)) return false;
  { base::MutexLock lock(mu_); }
  arrived_.NotifyAll();
  credit_.Wake();
  return true;
}

bool Stream::Deliver(std::string payload) {
  base::MutexLock lock(mu_);
  if (closed_.load()) return true;
  auto size = static_cast<int64_t>(payload.size());
  if (queued_bytes_.load() + size > kMaxQueuedBytes) return false;
  queued_bytes_.fetch_add(size);
  // The credit counts bytes, so a peer within it may send a great many small frames: each joins
  // the payload before it while both fit in one frame, which keeps the queue short whatever the
  // frames' sizes.
  if (!queue_.empty() && queue_.back().size() + payload.size() <= kMaxPayload) {
    queue_.back() += payload;
  } else {
    queue_.push_back(std::move(payload));
  }
  arrived_.NotifyOne();
  return true;
}

void Stream::SetReadDeadline(base::Deadline at) {
  {
    base::MutexLock lock(mu_);
    read_deadline_.store(at);
  }
  arrived_.NotifyAll();
}

void Stream::SetWriteDeadline(base::Deadline at) {
  write_deadline_.store(at);
  credit_.Wake();
}

std::string Stream::LocalAddr() const { return session_->conn().LocalAddr(); }
std::string Stream::RemoteAddr() const { return session_->conn().RemoteAddr(); }

}  // namespace tavry::cloudmux
