// The payloads devices hand each other beside news, as a receiver reads them from another device:
// the first byte chooses a presence body or a carried-changes payload, the rest is the body.
// What decodes is encoded again and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syncround/session_payloads.h"

namespace {

using namespace tavry::syncround;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    auto notes = DecodeCarried(body);
    if (!notes.ok()) return 0;
    auto again = EncodeCarried(*notes);
    Check(again.ok());
    auto back = DecodeCarried(*again);
    Check(back.ok() && *back == *notes);
  } else {
    auto msg = DecodePresence(body);
    if (!msg.ok()) return 0;
    auto again = EncodePresence(*msg);
    Check(again.ok());
    auto back = DecodePresence(*again);
    // A float that is not a number differs from itself: its bits must come back instead.
    Check(back.ok() && EncodePresence(*back).value() == *again);
  }
  return 0;
}
