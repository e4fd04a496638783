// Envelopes under one fixed key. The input is tried as an envelope as it stands, and also sealed
// as a form byte and plain form, so that what the opening decodes is the fuzzer's: whatever opens
// gives exactly the body its plain form decodes to, and seals again to an envelope that opens to
// the same body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/crypto.h"
#include "vsync/keys/key_derive.h"
#include "vsync/sharelink/internal/link_plain.h"
#include "vsync/sharelink/link_envelope.h"

namespace {

using namespace tavry;

const base::Key32& EnvelopeKey() {
  static const base::Key32 key = [] {
    std::array<uint8_t, 32> bytes;
    bytes.fill(0xE7);
    return base::Key32(bytes);
  }();
  return key;
}

void CheckReseals(const vsync::LinkBody& body) {
  auto sealed = vsync::SealEnvelope(body, EnvelopeKey());
  if (!sealed.ok()) abort();
  auto opened = vsync::OpenEnvelope(*sealed, EnvelopeKey());
  if (!opened.ok() || !(*opened == body)) abort();
}

// The input's form byte and plain form in an envelope under the fixed key.
std::vector<uint8_t> Sealed(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(1 + base::kXNonceSize + size - 1 + base::kXTagSize);
  out[0] = data[0];
  auto nonce = std::span(out).subspan<1, base::kXNonceSize>();
  std::fill(nonce.begin(), nonce.end(), 0x11);
  base::Key32 key = vsync::HmacKey("tavry/link-envelope/v1", EnvelopeKey());
  base::XChaChaSealInto(out.data() + 1 + base::kXNonceSize, base::ByteSpan(data + 1, size - 1),
                        base::Bytes("tavry/link-envelope"), nonce, key.span());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto as_is = vsync::OpenEnvelope(base::ByteSpan(data, size), EnvelopeKey());
  if (as_is.ok()) CheckReseals(*as_is);
  if (size == 0 || size > vsync::kMaxLinkInput - 64) return 0;
  auto opened = vsync::OpenEnvelope(Sealed(data, size), EnvelopeKey());
  auto decoded = vsync::internal::DecodeLinkPlain(data[0], base::ByteSpan(data + 1, size - 1));
  bool envelope_form = data[0] == 1 || data[0] == 2;
  if (opened.ok() != (decoded.ok() && envelope_form)) abort();
  if (!opened.ok()) return 0;
  if (!(*opened == *decoded)) abort();
  CheckReseals(*opened);
  return 0;
}
