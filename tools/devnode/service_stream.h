// The node's end of a stream that a device opened to the node's own service on a rendezvous: a
// connection that the service runs its exchange on, as on a fresh connection.
//
// Thread safety: one reader and one writer; Push, Credit and Shut come from the link's reader.
#ifndef TAVRY_DEVNODE_SERVICE_STREAM_H_
#define TAVRY_DEVNODE_SERVICE_STREAM_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/conn.h"

namespace tavry::devnode {

class ServiceStream final : public base::NetConn {
 public:
  // `send` puts one frame of this stream on the link; `forget` takes the stream off the link.
  using Send = std::function<void(uint8_t type, std::string_view payload)>;
  ServiceStream(Send send, std::function<void()> forget, bool grant);

  // What the device sent. False when the device sent more than its credit: the link drops the
  // stream then.
  bool Push(std::string_view data);
  void Credit(uint32_t bytes);
  // The device closed the stream or its link ended.
  void Shut();

  base::Result<size_t> Read(std::span<char> into) override;
  base::Result<void> Write(std::string_view bytes) override;
  base::Result<void> Close() override;
  // A service on a stream runs without deadlines of its own.
  void SetReadDeadline(base::Deadline) override {}
  void SetWriteDeadline(base::Deadline) override {}
  std::string LocalAddr() const override { return "devnode"; }
  std::string RemoteAddr() const override { return "device stream"; }

 private:
  Send send_;
  std::function<void()> forget_;
  const bool grant_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> queued_;  // guarded by mu_
  int64_t queued_bytes_ = 0;        // guarded by mu_
  int64_t unacked_ = 0;             // guarded by mu_: read since the last grant
  int64_t credit_;                  // guarded by mu_: what the node may still send
  bool shut_ = false;               // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_SERVICE_STREAM_H_
