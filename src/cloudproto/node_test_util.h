// A node played by a test: the device's end of an in-memory pipe, which records the deadlines set
// on it and whether it was closed, and the node's end, where a test writes the node's answers
// ahead (the pipe buffers them) and reads what the device sent.
#ifndef TAVRY_CLOUDPROTO_NODE_TEST_UTIL_H_
#define TAVRY_CLOUDPROTO_NODE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/conn.h"
#include "cloudmux/pipe_test_util.h"
#include "cloudproto/message.h"

namespace tavry::cloudproto {

// What was done to a connection, kept apart from it so that a test can look after the
// connection's owner has destroyed it.
struct ConnLog {
  std::vector<base::Deadline> reads;
  std::vector<base::Deadline> writes;
  bool closed = false;
};

class RecordedConn : public base::NetConn {
 public:
  RecordedConn(std::unique_ptr<base::NetConn> inner, std::shared_ptr<ConnLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  base::Result<size_t> Read(std::span<char> into) override { return inner_->Read(into); }
  base::Result<void> Write(std::string_view bytes) override { return inner_->Write(bytes); }
  base::Result<void> Close() override {
    log_->closed = true;
    return inner_->Close();
  }
  void SetReadDeadline(base::Deadline at) override {
    log_->reads.push_back(at);
    inner_->SetReadDeadline(at);
  }
  void SetWriteDeadline(base::Deadline at) override {
    log_->writes.push_back(at);
    inner_->SetWriteDeadline(at);
  }
  std::string LocalAddr() const override { return inner_->LocalAddr(); }
  std::string RemoteAddr() const override { return inner_->RemoteAddr(); }

  const ConnLog& log() const { return *log_; }

 private:
  std::unique_ptr<base::NetConn> inner_;
  std::shared_ptr<ConnLog> log_;
};

class ScriptedNode {
 public:
  using Ends = std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>;

  ScriptedNode() : ScriptedNode(cloudmux::Pipe()) {}

  // Queues the node's next answer.
  template <typename R>
  void Answer(const R& message) {
    ASSERT_TRUE(WriteMsg(*node_, message).ok());
  }
  // The next message the device sent.
  template <typename R>
  R Received() {
    R message;
    auto read = ReadMsgLimit(*node_, kMaxBody, message);
    EXPECT_TRUE(read.ok()) << read.error().Text();
    return message;
  }
  base::NetConn& node() { return *node_; }

  // The device's end for an owner that takes it; log() still shows what was done to it.
  std::unique_ptr<base::NetConn> TakeRecorded() { return std::move(owned_); }
  const ConnLog& log() const { return *log_; }

 private:
  explicit ScriptedNode(Ends ends)
      : log_(std::make_shared<ConnLog>()),
        owned_(std::make_unique<RecordedConn>(std::move(ends.first), log_)),
        node_(std::move(ends.second)),
        recorded(*owned_) {}

  std::shared_ptr<ConnLog> log_;
  std::unique_ptr<RecordedConn> owned_;
  std::unique_ptr<base::NetConn> node_;

 public:
  // The device's end until taken.
  RecordedConn& recorded;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_NODE_TEST_UTIL_H_
