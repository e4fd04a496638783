// Frames from a node, any at all, handed to a session that registered no name: whatever they
// are, the session answers exactly one close for each open, in order, and nothing else. The
// frames that read whole go in, then one more open whose close marks the end of the answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloudmux/frame.h"
#include "cloudmux/name.h"
#include "cloudmux/pipe_test_util.h"
#include "cloudmux/session.h"
#include "cloudproto/fake_conn_test_util.h"

namespace {

namespace cloudmux = tavry::cloudmux;

constexpr uint64_t kLastOpen = ~uint64_t{0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavry::cloudproto::FakeConn input(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<cloudmux::Frame> frames;
  std::vector<uint64_t> opens;
  for (;;) {
    auto frame = cloudmux::ReadFrame(input);
    if (!frame.ok()) break;
    if (frame->type == cloudmux::kOpen) opens.push_back(frame->stream);
    frames.push_back(std::move(*frame));
  }
  frames.push_back({cloudmux::kOpen, kLastOpen, cloudmux::Name{}.Wire()});
  opens.push_back(kLastOpen);

  auto [device_end, node_end] = cloudmux::Pipe();
  cloudmux::Session session(std::move(device_end));
  session.OnPoke([](const cloudmux::Rendezvous&) {});
  session.OnPublished(
      [](const cloudmux::Rendezvous&, const cloudmux::DeviceID&, std::string_view) {});
  for (const cloudmux::Frame& frame : frames) {
    if (!cloudmux::WriteFrame(*node_end, frame.type, frame.stream, frame.payload).ok()) {
      std::abort();
    }
  }
  for (uint64_t id : opens) {
    auto answer = cloudmux::ReadFrame(*node_end);
    if (!answer.ok() || answer->type != cloudmux::kClose || answer->stream != id ||
        !answer->payload.empty()) {
      std::abort();
    }
  }
  return 0;
}
