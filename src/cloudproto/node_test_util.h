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

class RecordedConn : public base::NetConn {
 public:
  explicit RecordedConn(std::unique_ptr<base::NetConn> inner) : inner_(std::move(inner)) {}

  base::Result<size_t> Read(std::span<char> into) override { return inner_->Read(into); }
  base::Result<void> Write(std::string_view bytes) override { return inner_->Write(bytes); }
  base::Result<void> Close() override {
    closed = true;
    return inner_->Close();
  }
  void SetReadDeadline(base::Deadline at) override {
    reads.push_back(at);
    inner_->SetReadDeadline(at);
  }
  void SetWriteDeadline(base::Deadline at) override {
    writes.push_back(at);
    inner_->SetWriteDeadline(at);
  }
  std::string LocalAddr() const override { return inner_->LocalAddr(); }
  std::string RemoteAddr() const override { return inner_->RemoteAddr(); }

  std::vector<base::Deadline> reads;
  std::vector<base::Deadline> writes;
  bool closed = false;

 private:
  std::unique_ptr<base::NetConn> inner_;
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

  // The device's end for an owner that takes it; `taken` still sees what it records.
  std::unique_ptr<base::NetConn> TakeRecorded() {
    taken = owned_.get();
    return std::move(owned_);
  }

 private:
  explicit ScriptedNode(Ends ends)
      : owned_(std::make_unique<RecordedConn>(std::move(ends.first))),
        node_(std::move(ends.second)),
        recorded(*owned_) {}

  std::unique_ptr<RecordedConn> owned_;
  std::unique_ptr<base::NetConn> node_;

 public:
  RecordedConn& recorded;
  RecordedConn* taken = nullptr;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_NODE_TEST_UTIL_H_
