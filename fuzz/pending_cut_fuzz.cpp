// The record of a cut being taken up: bytes that decode are written back as the same bytes, and a
// record made from the input's bytes decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vsync/docstore/pending_cut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavry::base::ByteSpan in(data, size);
  if (auto body = tavry::vsync::DecodePendingCut(in)) {
    std::vector<uint8_t> again = tavry::vsync::EncodePendingCut(*body);
    if (!std::equal(again.begin(), again.end(), in.begin(), in.end())) abort();
  }
  tavry::vsync::PendingCutBody made;
  made.worked_out = size > 0 && (data[0] & 1);
  made.has_restore = made.worked_out && (data[0] & 2);
  if (made.has_restore) {
    const size_t half = size / 2;
    made.had.assign(data, data + half);
    made.base.assign(data + half, data + size);
  }
  auto back = tavry::vsync::DecodePendingCut(tavry::vsync::EncodePendingCut(made));
  if (!back || *back != made) abort();
  return 0;
}
