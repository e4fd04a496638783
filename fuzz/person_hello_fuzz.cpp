// Person hello frames: any bytes are walked for this device's entry without reading past the
// frame, and what is found opens only when it was sealed to this device; a hello record that
// reads back is sealed into a frame among others and opens from it equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gob/bind.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_hello.h"

namespace {

using namespace tavry;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Devices {
  vsync::DeviceFile sender = *vsync::NewDeviceFile();
  vsync::DeviceFile self = *vsync::NewDeviceFile();
  vsync::DeviceFile other = *vsync::NewDeviceFile();
};

// Raw bytes as a frame, for the device its first entry names when there is one.
void Walk(base::ByteSpan frame) {
  static const Devices d;
  vsync::DeviceID self = d.self.device_id;
  if (frame.size() >= vsync::kHelloHeadSize + 16) {
    std::copy_n(frame.begin() + vsync::kHelloHeadSize, 16, self.begin());
  }
  auto entry = vsync::FindHelloEntry(frame, self);
  if (!entry) return;
  Check(entry->data() >= frame.data() &&
        entry->data() + entry->size() <= frame.data() + frame.size());
  auto sender = vsync::HelloSender(frame);
  Check(sender.has_value());
  // Bytes nobody sealed with these keys never open.
  Check(!vsync::OpenHelloEntry(*entry, *sender, d.sender.pub, d.self.priv).has_value());
}

void RoundTrip(std::string_view input) {
  static const Devices d;
  auto hello = gob::DecodeRecord<vsync::PersonHello>(input);
  if (!hello.ok()) return;
  hello->device.id = cloudproto::DeviceID{d.sender.device_id};
  auto plain = gob::EncodeRecord(*hello);
  Check(plain.ok());
  vsync::HelloFrameWriter out(d.sender.device_id, size_t{8} << 20);
  Check(out.Add(d.other.device_id, d.other.pub, base::Bytes(*plain), d.sender.priv));
  Check(out.Add(d.self.device_id, d.self.pub, base::Bytes(*plain), d.sender.priv));
  const std::vector<uint8_t> frame = out.Take();
  auto entry = vsync::FindHelloEntry(frame, d.self.device_id);
  Check(entry.has_value());
  auto back = vsync::OpenHelloEntry(*entry, d.sender.device_id, d.sender.pub, d.self.priv);
  Check(back.has_value() && *back == *hello);
  std::vector<uint8_t> changed = frame;
  changed.back() ^= 1;
  entry = vsync::FindHelloEntry(changed, d.self.device_id);
  Check(entry && !vsync::OpenHelloEntry(*entry, d.sender.device_id, d.sender.pub, d.self.priv));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    Walk(base::ByteSpan(data + 1, size - 1));
  } else {
    RoundTrip(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  return 0;
}
