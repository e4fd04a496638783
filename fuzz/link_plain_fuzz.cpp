// Share link bodies as a link text or an envelope carries them (the first byte is the form byte):
// every body that decodes encodes again, in the same form, to bytes that decode to the same body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vsync/sharelink/internal/link_plain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::vsync;
  if (size == 0) return 0;
  auto body = internal::DecodeLinkPlain(data[0], tavry::base::ByteSpan(data + 1, size - 1));
  if (!body.ok()) return 0;
  auto plain = internal::EncodeLinkPlain(*body);
  if (!plain.ok() || plain->form != data[0]) abort();
  auto again = internal::DecodeLinkPlain(plain->form, plain->bytes);
  if (!again.ok() || !(*again == *body)) abort();
  return 0;
}
