#include "cloudmux/fake_node_test_util.h"

#include <gtest/gtest.h>

#include <future>

#include "cloudmux/pipe_test_util.h"

namespace tavry::cloudmux {

Rendezvous TestRendezvous(uint8_t fill) {
  Rendezvous out;
  out.fill(fill);
  return out;
}

DeviceID TestDevice(uint8_t fill) {
  DeviceID out;
  out.fill(fill);
  return out;
}

Frame FakeNode::Next() {
  conn_->SetReadDeadline(base::Deadline::clock::now() + std::chrono::seconds(30));
  base::Result<Frame> frame = ReadFrame(*conn_);
  conn_->SetReadDeadline(base::kNoDeadline);
  if (!frame.ok()) {
    ADD_FAILURE() << "no frame from the device: " << frame.error().Text();
    return Frame{};
  }
  return *frame;
}

bool FakeNode::Quiet(std::chrono::milliseconds quiet) {
  conn_->SetReadDeadline(base::Deadline::clock::now() + quiet);
  base::Result<Frame> frame = ReadFrame(*conn_);
  conn_->SetReadDeadline(base::kNoDeadline);
  if (frame.ok()) {
    ADD_FAILURE() << "the device sent '" << static_cast<char>(frame->type) << "' on "
                  << frame->stream << " with " << frame->payload.size() << " bytes";
    return false;
  }
  return base::Is(frame.error(), base::ErrDeadlineExceeded);
}

void FakeNode::Send(uint8_t type, uint64_t stream, std::string_view payload) {
  ASSERT_TRUE(WriteFrame(*conn_, type, stream, payload).ok());
}

std::shared_ptr<Stream> FakeNode::AcceptOpen(Session& session, const Name& name) {
  auto opened = std::async(std::launch::async, [&] {
    return session.Open(name.rendezvous, name.device, std::chrono::seconds(30));
  });
  Frame open = Next();
  EXPECT_EQ(open.type, kOpen);
  EXPECT_EQ(open.payload, name.Wire());
  Send(kOpened, open.stream);
  base::Result<std::shared_ptr<Stream>> stream = opened.get();
  if (!stream.ok()) {
    ADD_FAILURE() << stream.error().Text();
    return nullptr;
  }
  return *stream;
}

SessionOnPipe::SessionOnPipe(Options options) {
  auto [device_end, node_end] = Pipe();
  node = std::make_unique<FakeNode>(std::move(node_end));
  session = std::make_unique<Session>(std::move(device_end), options);
}

}  // namespace tavry::cloudmux
