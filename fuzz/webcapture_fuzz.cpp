// Web capture bodies as the extension posts them: Decode and Validate read any bytes without
// failing hard, and a capture that decodes and passes the check, written again as the wire form,
// decodes to the same capture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webcapture/wire.h"
#include "webcapture/wire_builder_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::webcapture;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  tavry::base::Result<Capture> c = Decode(body);
  if (!c.ok()) return 0;
  if (!c->Validate().ok() || !std::isfinite(c->scale)) return 0;
  (void)c->Name();
  if (!c->Index().MarshalBinary().ok()) abort();
  tavry::base::Result<Capture> again = Decode(testing::WireText(*c));
  if (!again.ok() || !(*again == *c)) abort();
  return 0;
}
