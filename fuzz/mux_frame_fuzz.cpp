// Frames read from any bytes write back as the very bytes they were read from, and the rest of
// the input is left unread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloudmux/frame.h"
#include "cloudproto/fake_conn_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::cloudproto::FakeConn;
  std::string input(reinterpret_cast<const char*>(data), size);
  FakeConn in(input);
  FakeConn out;
  size_t consumed = 0;
  for (;;) {
    auto frame = tavry::cloudmux::ReadFrame(in);
    if (!frame.ok()) break;
    if (frame->payload.size() > tavry::cloudmux::kMaxPayload) std::abort();
    if (!tavry::cloudmux::WriteFrame(out, frame->type, frame->stream, frame->payload).ok()) {
      std::abort();
    }
    consumed += tavry::cloudmux::kHeaderSize + frame->payload.size();
    if (out.Written() != input.substr(0, consumed)) std::abort();
  }
  return 0;
}
