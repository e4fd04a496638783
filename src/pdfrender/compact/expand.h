// Expand with its limits given, so that tests and benchmarks can choose them.
#ifndef TAVRY_PDFRENDER_COMPACT_EXPAND_H_
#define TAVRY_PDFRENDER_COMPACT_EXPAND_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::pdfrender::compact {

// As Expand, with at most `workers` blobs decoding at once (at least one) and at most `max_size`
// bytes of result.
base::Result<std::string> ExpandWith(std::string_view svg, std::span<const std::string_view> blobs,
                                     int64_t reduce, size_t workers, size_t max_size);

}  // namespace tavry::pdfrender::compact

#endif  // TAVRY_PDFRENDER_COMPACT_EXPAND_H_
