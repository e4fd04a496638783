// A connection that keeps every byte written through it, so that a test reads back the bucket
// requests a client sent.
//
//   auto recording = std::make_unique<RecordingConn>(std::move(conn));
//   RecordingConn* seen = recording.get();
//   ...; std::vector<cloudproto::BlobReq> sent = seen->TakeRequests();
#ifndef TAVRY_RECONCILE_BUCKETPEER_RECORDING_CONN_TEST_UTIL_H_
#define TAVRY_RECONCILE_BUCKETPEER_RECORDING_CONN_TEST_UTIL_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/conn.h"
#include "cloudproto/bucket_records.h"
#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/message.h"

namespace tavry::reconcile {

// Wraps another connection, which it owns, and forwards each call to it, copying written bytes
// into a buffer on the way. Draining that buffer replays it through a fake connection and decodes
// it message by message. A mutex guards the buffer, so a test may drain it while the client writes
// on another thread.
class RecordingConn final : public base::NetConn {
 public:
  explicit RecordingConn(std::unique_ptr<base::NetConn> conn) : conn_(std::move(conn)) {}
  base::Result<size_t> Read(std::span<char> into) override { return conn_->Read(into); }
  base::Result<void> Write(std::string_view bytes) override {
    {
      // The lock covers only the copy, so a blocked send does not hold up TakeRequests. Bytes are
      // kept before they are sent, so a failed write is recorded too.
      std::lock_guard lock(mu_);
      written_.append(bytes);
    }
    return conn_->Write(bytes);
  }
  base::Result<void> Close() override { return conn_->Close(); }
  void SetReadDeadline(base::Deadline at) override { conn_->SetReadDeadline(at); }
  void SetWriteDeadline(base::Deadline at) override { conn_->SetWriteDeadline(at); }
  std::string LocalAddr() const override { return conn_->LocalAddr(); }
  std::string RemoteAddr() const override { return conn_->RemoteAddr(); }

  // The requests written since the last call.
  std::vector<cloudproto::BlobReq> TakeRequests() {
    std::string written;
    {
      std::lock_guard lock(mu_);
      // This empties the buffer even when its last message is incomplete, so call it between whole
      // messages.
      written.swap(written_);
    }
    cloudproto::FakeConn replay(std::move(written));
    std::vector<cloudproto::BlobReq> out;
    // Decoding stops at the first failed read, whether the bytes ran out or a message did not
    // parse.
    cloudproto::BlobReq req;
    while (cloudproto::ReadMsgLimit(replay, cloudproto::kMaxBody, req).ok()) out.push_back(req);
    return out;
  }
  // Drains the same buffer as TakeRequests, so requests taken by one are gone for the other.
  std::vector<std::string> TakeKinds() {
    std::vector<std::string> kinds;
    for (const cloudproto::BlobReq& req : TakeRequests()) kinds.push_back(req.kind);
    return kinds;
  }

 private:
  std::unique_ptr<base::NetConn> conn_;
  std::mutex mu_;
  std::string written_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_RECORDING_CONN_TEST_UTIL_H_
