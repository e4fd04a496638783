/*
 * Defines the constant tables declared in the header by including their data inside the namespace.
 */
#include "pdfrender/font/encoding/encoding.h"

namespace tavry::pdfrender::font::encoding {

#include "pdfrender/font/encoding/tables.inc"

const std::array<std::string_view, kNumStandardStrings> kStandardStrings = {
#include "pdfrender/font/encoding/standard_strings.inc"
};

}  // namespace tavry::pdfrender::font::encoding
