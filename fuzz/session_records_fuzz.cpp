// Session records as the serving device reads them: the input after its first byte is the plain
// stream the dialling device sent (an opening, then messages), sealed here into records of the
// size the first byte chooses under a key the target holds, so that every input gets past the
// records' tags to the decoder. What decodes is written again on a stream of its own and reads
// back equal; with one sealed byte changed, no byte of the input reads back other than it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloudproto/fake_conn_test_util.h"
#include "vsync/session/record_stream.h"
#include "vsync/session/secure_channel.h"
#include "vsync/session/session_records.h"

namespace {

using namespace tavry;
using cloudproto::FakeConn;
using vsync::wire::Message;
using vsync::wire::Request;
using vsync::wire::Response;

void Check(bool ok) {
  if (!ok) std::abort();
}

const vsync::Handshake& Keys() {
  static const vsync::Handshake h = [] {
    vsync::Handshake out;
    out.ni.fill(1);
    out.nr.fill(2);
    std::array<uint8_t, 32> key;
    key.fill(3);
    out.proven = {{}, base::Key32(key)};
    return out;
  }();
  return h;
}

std::string Seal(std::string_view plain, size_t record) {
  FakeConn out;
  vsync::SecureStream dialler(out, /*initiator=*/true, Keys());
  for (size_t at = 0; at < plain.size(); at += record) {
    Check(dialler.Write(plain.substr(at, record)).ok());
  }
  return out.Written();
}

// The opening of either direction, then the messages that follow it.
template <typename Opening>
struct Stream {
  Opening opening;
  std::vector<Message> messages;
  friend bool operator==(const Stream&, const Stream&) = default;
};

// What decodes before the first error, and that error.
template <typename Opening>
Stream<Opening> Decode(base::Conn& conn, std::optional<base::Error>& stopped) {
  Stream<Opening> out;
  vsync::RecordReader reader(conn);
  auto opening = reader.Read<Opening>();
  if (!opening.ok()) {
    stopped = opening.error();
    return out;
  }
  out.opening = std::move(*opening);
  for (;;) {
    auto message = reader.Read<Message>();
    if (!message.ok()) {
      stopped = message.error();
      return out;
    }
    out.messages.push_back(std::move(*message));
  }
}

template <typename Opening>
void RoundTrip(std::string_view plain, size_t record) {
  FakeConn sealed(Seal(plain, record));
  vsync::SecureStream server(sealed, /*initiator=*/false, Keys());
  std::optional<base::Error> stopped;
  Stream<Opening> got = Decode<Opening>(server, stopped);
  Check(stopped.has_value() && !base::Is(*stopped, vsync::ErrFrameOpen));

  FakeConn again;
  vsync::RecordWriter writer(again);
  Check(writer.Write(got.opening).ok());
  for (const Message& message : got.messages) Check(writer.Write(message).ok());
  FakeConn back(again.Written());
  std::optional<base::Error> end;
  Stream<Opening> reread = Decode<Opening>(back, end);
  Check(end.has_value() && base::Is(*end, base::ErrEndOfStream));
  Check(reread == got);
}

void Tampered(std::string_view plain, size_t record) {
  std::string sealed = Seal(plain, record);
  if (sealed.empty()) return;
  sealed[plain.size() * 7919 % sealed.size()] ^= 0x20;
  FakeConn in(sealed);
  vsync::SecureStream server(in, /*initiator=*/false, Keys());
  std::string opened;
  char buffer[4096];
  for (;;) {
    auto n = server.Read(buffer);
    if (!n.ok()) break;
    opened.append(buffer, *n);
  }
  Check(opened.size() < plain.size() && plain.substr(0, opened.size()) == opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view plain(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Records of 1 to 65,536 bytes.
  size_t record = 1 + size_t{data[0]} / 2 * 517;
  if (data[0] & 1) {
    RoundTrip<Response>(plain, record);
  } else {
    RoundTrip<Request>(plain, record);
  }
  Tampered(plain, record);
  return 0;
}
