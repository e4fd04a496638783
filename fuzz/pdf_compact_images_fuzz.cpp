// The images of random SVG content: the same content inside a moved group lists the same
// images with the same linear parts of their transforms, and each listed blob is the one its
// placeholder names.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdfrender/compact/compact.h"

namespace {

namespace compact = tavry::pdfrender::compact;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;  // far below the XML reader's nesting limit, wrapped or not
  const std::string content(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> blobs = {"zero", "one"};
  const std::string plain = compact::Compact("<svg>" + content + "</svg>", blobs);
  const std::string doubled =
      compact::Compact("<svg><g transform=\"translate(3 5)\">" + content + "</g></svg>", blobs);
  auto a = compact::CompactImages(plain);
  auto b = compact::CompactImages(doubled);
  // Content that reads alone is balanced, so it reads inside the group too; the reverse does not
  // hold, since the content may close the group.
  if (!a.ok()) return 0;
  Check(b.ok());
  Check(a->images.size() == b->images.size());
  for (size_t i = 0; i < a->images.size(); ++i) {
    const compact::PageImage& x = a->images[i];
    const compact::PageImage& y = b->images[i];
    Check(*x.ref == *y.ref);
    // A translation leaves the linear part of every product as it was, bit for bit; only
    // infinities, which meet zeros in the products, may turn out differently.
    for (size_t j = 0; j < 4; ++j) {
      if (std::isfinite(x.transform[j]) && std::isfinite(y.transform[j])) {
        Check(y.transform[j] == x.transform[j]);
      }
    }
    if (x.blob) Check(*x.blob == blobs[x.ref->back() - '0']);
    Check(x.blob.has_value() == y.blob.has_value());
  }
  return 0;
}
