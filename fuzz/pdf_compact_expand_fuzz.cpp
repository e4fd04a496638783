// Expansion with random blobs beside real ones: it succeeds exactly when every blob decodes and
// every placeholder names one, and then equals the SVG with each placeholder replaced by hand.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "pdfrender/compact/compact.h"
#include "pdfrender/compact/compact_test_util.h"
#include "pdfrender/compact/expand.h"
#include "pdfrender/image/blob.h"

namespace {

namespace compact = tavry::pdfrender::compact;
namespace image = tavry::pdfrender::image;

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kPrefix = "quirnalt:image/";

// The expansion, written the plain way: nothing when a placeholder is bad.
std::optional<std::string> ByHand(std::string_view svg, const std::vector<std::string>& uris) {
  std::string out;
  size_t at = 0;
  for (size_t p; (p = svg.find(kPrefix, at)) != std::string_view::npos;) {
    out += svg.substr(at, p - at);
    size_t end = p + kPrefix.size();
    while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
    const std::string_view digits = svg.substr(p + kPrefix.size(), end - p - kPrefix.size());
    const std::string_view trimmed =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty() || trimmed.size() > 3 ||
        std::stoul("0" + std::string(trimmed)) >= uris.size()) {
      return std::nullopt;
    }
    out += uris[std::stoul("0" + std::string(trimmed))];
    at = end;
  }
  out += svg.substr(at);
  return out;
}

}  // namespace

// Input: a first byte choosing how many of the real blobs come first (0 to 3), the SVG up to
// the first 0xff byte, then random blobs separated by 0xff bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> real = compact::testing::StencilBlobs(3);
  if (size == 0 || size > 4096) return 0;
  std::vector<std::string> blobs(real.begin(), real.begin() + data[0] % 4);
  std::vector<std::string> pieces(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xff) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  blobs.insert(blobs.end(), pieces.begin() + 1, pieces.end());
  if (blobs.size() > 8) return 0;

  std::vector<std::string> uris;
  bool decodes = true;
  for (const std::string& b : blobs) {
    auto pic = image::DecodeBlob(b, 0);
    decodes = decodes && pic.ok();
    if (pic.ok())
      uris.push_back("data:" + pic->mime + ";base64," + tavry::base::Base64Encode(pic->data));
  }
  const std::vector<std::string_view> views(blobs.begin(), blobs.end());
  auto r = compact::ExpandWith(pieces[0], views, 0, 2, compact::kMaxExpanded);
  const std::optional<std::string> want = decodes ? ByHand(pieces[0], uris) : std::nullopt;
  Check(r.ok() == want.has_value());
  if (r.ok()) Check(*r == *want);
  auto packed = compact::ExpandCompact(compact::Compact(pieces[0], blobs));
  Check(packed.ok() == r.ok());
  if (packed.ok()) Check(*packed == *r);
  return 0;
}
