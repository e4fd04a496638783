/*
 * Measures a dictionary as one shared pointer per entry plus stride times height for each bitmap
 * present.
 */
#include "pdfrender/jbig2/symbol/dict.h"

namespace tavry::jbig2::symbol {

uint64_t Dict::Bytes() const {
  uint64_t bytes = images.size() * sizeof(Symbol);
  for (const Symbol& s : images) {
    if (s)
      bytes += uint64_t{static_cast<uint32_t>(s->Stride())} * static_cast<uint32_t>(s->Height());
  }
  return bytes;
}

}  // namespace tavry::jbig2::symbol
