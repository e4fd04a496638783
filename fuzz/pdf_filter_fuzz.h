// What the stream-filter fuzz targets share: one decoding step and the rule that a cap never
// changes what comes out, only where it stops.
#ifndef TAVRY_FUZZ_PDF_FILTER_FUZZ_H_
#define TAVRY_FUZZ_PDF_FILTER_FUZZ_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdfrender/pdf/filter/filter.h"

namespace pdf_filter_fuzz {

using namespace tavry::pdfrender;

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline filter::Decoded DecodeOne(std::string_view name, std::shared_ptr<obj::Dict> params,
                                 std::string_view in, int64_t max) {
  std::vector<filter::Step> steps = {{std::string(name), std::move(params)}};
  return filter::Decode(in, steps, max);
}

// Under any cap the bytes are a prefix of the uncapped output, no longer than the cap plus
// `slack`; a capped run that ends without the size-limit error ends as the uncapped one does. With
// a TIFF predictor only whole rows of `row` bytes are undone, so the prefix holds for those.
inline void CheckCaps(std::string_view name, const std::shared_ptr<obj::Dict>& params,
                      std::string_view in, size_t slack = 0, size_t row = 1) {
  filter::Decoded full = DecodeOne(name, params, in, 0);
  const size_t n = full.bytes.size();
  for (size_t k : {size_t{1}, n / 2, n, n + 1}) {
    if (k == 0) continue;
    filter::Decoded c = DecodeOne(name, params, in, static_cast<int64_t>(k));
    Check(c.bytes.size() <= k + slack);
    const size_t whole = c.bytes.size() / row * row;
    Check(full.bytes.compare(0, whole, c.bytes, 0, whole) == 0);
    // The cap applies to a decoder's output before its predictor, so a predicted result may end
    // with the size-limit error below the cap.
    const bool capped = c.error && *c.error == filter::ErrSizeLimit;
    if (!capped && !(full.error && *full.error == filter::ErrSizeLimit)) {
      Check(c.bytes == full.bytes && c.error.has_value() == full.error.has_value());
    }
  }
}

}  // namespace pdf_filter_fuzz

#endif  // TAVRY_FUZZ_PDF_FILTER_FUZZ_H_
