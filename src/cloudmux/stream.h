// One byte stream of a multiplexed session, a connection of its own: reads come from the
// frames the peer sends on it, writes go out as 'd' frames as far as the peer's credit allows.
//
//   auto stream = session.Open(rendezvous, device, std::chrono::seconds(10));
//   TAVRY_RETURN_IF_ERROR((*stream)->Write(request));
//
// Thread safety: one reader and one writer at a time; Close and the deadline setters from any
// thread. The session's read loop queues incoming data without ever waiting on the reader.
#ifndef TAVRY_CLOUDMUX_STREAM_H_
#define TAVRY_CLOUDMUX_STREAM_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/conn.h"
#include "base/mutex.h"
#include "cloudmux/credit.h"
#include "cloudmux/session_core.h"

namespace tavry::cloudmux {

// Bytes that may wait unread on a stream before it is dropped.
inline constexpr int64_t kMaxQueuedBytes = 2097152;

class Stream : public base::NetConn {
 public:
  Stream(std::shared_ptr<SessionCore> session, uint64_t id);
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  uint64_t id() const { return id_; }

  // At most one payload's bytes per call (small payloads that waited unread together count as
  // one, of at most kMaxPayload bytes). Payloads that arrived before the stream closed are read
  // out first, then base::ErrEndOfStream; a passed read deadline gives base::ErrDeadlineExceeded.
  base::Result<size_t> Read(std::span<char> into) override;
  // Sends `bytes` in frames of at most kMaxPayload, each once credit allows. Fails with
  // ErrConnClosed on a closed stream or one that closes meanwhile, base::ErrDeadlineExceeded once
  // the write deadline passes while waiting for credit, ErrCreditStalled (and closes the stream)
  // when a peer that granted before grants nothing for Options::stalled_credit and no deadline is
  // set, or the session's write error. The pieces sent before a failure stay sent.
  base::Result<void> Write(std::string_view bytes) override;
  // Closes the stream and tells the peer, once; a second call, or one after the peer closed it,
  // succeeds without sending anything. A stream its user lets go without closing stays counted
  // among the session's streams until the peer closes it or the session ends.
  base::Result<void> Close() override;
  void SetReadDeadline(base::Deadline at) override;
  void SetWriteDeadline(base::Deadline at) override;
  // The session connection's addresses.
  std::string LocalAddr() const override;
  std::string RemoteAddr() const override;

  // For the session's read loop: queues a payload (joined to the one before it while both fit
  // in kMaxPayload) unless that would pass kMaxQueuedBytes, and says whether it did. A stream
  // already shut down drops it and says yes.
  bool Deliver(std::string payload);
  // For the session's read loop: credit the peer granted.
  void Grant(uint32_t n) { credit_.Grant(n); }
  // Ends reads (once the queue is read out) and writes; true for the call that did it.
  bool ShutDown();
  bool closed() const { return closed_.load(); }
  // For SessionCore::OpenAhead, before the open is sent: the first read waits for its answer
  // until `until` and fails as Open would (the stream shut down then).
  void AwaitOpen(std::shared_ptr<SessionCore::PendingOpen> pending, base::Deadline until) {
    opening_ = std::move(pending);
    open_until_ = until;
  }

 private:
  base::Result<void> CheckWritable() const;
  void Consumed(size_t n);

  const std::shared_ptr<SessionCore> session_;
  const uint64_t id_;
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> queued_bytes_{0};
  std::atomic<base::Deadline> read_deadline_{base::kNoDeadline};
  std::atomic<base::Deadline> write_deadline_{base::kNoDeadline};

  base::Mutex mu_;
  base::CondVar arrived_;  // a payload, shut-down or a new read deadline
  std::deque<std::string> queue_ ABSL_GUARDED_BY(mu_);

  // The reader's own: the open still to be answered, and its error once it failed.
  std::shared_ptr<SessionCore::PendingOpen> opening_;
  base::Deadline open_until_{};
  std::optional<base::Error> open_failed_;
  // The reader's own: the unread rest of the payload taken last, and what it has read since the
  // last credit frame.
  std::string rest_;
  size_t rest_at_ = 0;
  Grantor grantor_;

  Credit credit_;
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_STREAM_H_
