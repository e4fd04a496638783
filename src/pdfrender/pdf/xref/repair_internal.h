// The header test of the repair scan, exposed for its tests.
#ifndef TAVRY_PDFRENDER_PDF_XREF_REPAIR_INTERNAL_H_
#define TAVRY_PDFRENDER_PDF_XREF_REPAIR_INTERNAL_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavry::pdfrender::xref::internal {

struct Header {
  uint32_t num = 0;
  int64_t offset = 0;  // of the number's first digit
};

// The "N G obj" header whose keyword starts at `pos`, walking back from it: white space (maybe
// none), a generation of 1 to 5 digits, white space, a number of 1 to 10 digits below 2^23, and
// before it the start of the data, white space or a delimiter. Nothing when that shape is absent.
std::optional<Header> HeaderBefore(std::string_view data, size_t pos);

}  // namespace tavry::pdfrender::xref::internal

#endif  // TAVRY_PDFRENDER_PDF_XREF_REPAIR_INTERNAL_H_
