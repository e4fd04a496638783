// Attachment manifests as peers send them: a manifest that decodes encodes back to the same bytes,
// and one that does not is refused without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vsync/docstore/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry;
  auto manifest = vsync::DecodeAssetManifest(base::ByteSpan(data, size));
  if (!manifest.ok()) return 0;
  auto encoded = vsync::EncodeAssetManifest(*manifest);
  if (!encoded.ok()) abort();
  if (encoded->size() != size || !std::equal(encoded->begin(), encoded->end(), data)) abort();
  return 0;
}
