// The node's end of a session under test: a test reads the frames the device sends and answers
// as a node would, or would not.
#ifndef TAVRY_CLOUDMUX_FAKE_NODE_TEST_UTIL_H_
#define TAVRY_CLOUDMUX_FAKE_NODE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/conn.h"
#include "cloudmux/frame.h"
#include "cloudmux/name.h"
#include "cloudmux/options.h"
#include "cloudmux/session.h"

namespace tavry::cloudmux {

// A rendezvous or device id of `fill` bytes.
Rendezvous TestRendezvous(uint8_t fill);
DeviceID TestDevice(uint8_t fill);

class FakeNode {
 public:
  explicit FakeNode(std::unique_ptr<base::NetConn> conn) : conn_(std::move(conn)) {}

  // The next frame the device sent; a test failure (and type 0) when none comes within 30 s.
  Frame Next();
  // True when the device sends nothing for `quiet`.
  bool Quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
  void Send(uint8_t type, uint64_t stream, std::string_view payload = "");
  // Bytes as they are, framed or not.
  void SendRaw(std::string_view bytes) { ASSERT_TRUE(conn_->Write(bytes).ok()); }
  // Lets the device's read loop see an end of stream.
  void Hangup() { (void)conn_->Close(); }

  // Opens a stream from `session`, expecting its 'o' and answering 'k'.
  std::shared_ptr<Stream> AcceptOpen(Session& session, const Name& name);

 private:
  std::unique_ptr<base::NetConn> conn_;
};

// A session over an in-memory pipe and the node at its far end. The node is declared first, so
// the session, which may still write while it closes, goes first.
struct SessionOnPipe {
  explicit SessionOnPipe(Options options = {});
  std::unique_ptr<FakeNode> node;
  std::unique_ptr<Session> session;
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_FAKE_NODE_TEST_UTIL_H_
