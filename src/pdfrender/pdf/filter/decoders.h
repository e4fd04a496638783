// The decoders behind Decode, each given the input and the cap (max <= 0: none). None changes
// its input; each returns new bytes and, on failure, what it produced before.
#ifndef TAVRY_PDFRENDER_PDF_FILTER_DECODERS_H_
#define TAVRY_PDFRENDER_PDF_FILTER_DECODERS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "pdfrender/pdf/filter/filter.h"

namespace tavry::pdfrender::filter::internal {

// ErrSizeLimit when a cap is set and `size` exceeds it.
inline bool OverLimit(int64_t size, int64_t max) { return max > 0 && size > max; }

// A zlib stream or raw DEFLATE data; the Adler-32 trailer and anything after the final block are
// not looked at.
Decoded Inflate(std::string_view data, int64_t max);
Decoded Lzw(std::string_view data, bool early_change, int64_t max);
Decoded Ascii85(std::string_view data, int64_t max);
Decoded AsciiHex(std::string_view data, int64_t max);
Decoded RunLength(std::string_view data, int64_t max);

// The predictor that `params` ask for over a Flate or LZW result; `prior` is the decoder's error,
// kept unless the predictor has one of its own.
Decoded ApplyPredictor(std::string data, const obj::Dict* params, int64_t max,
                       std::optional<base::Error> prior);

}  // namespace tavry::pdfrender::filter::internal

#endif  // TAVRY_PDFRENDER_PDF_FILTER_DECODERS_H_
