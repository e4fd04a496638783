// The CCITT fax decoder on fuzz bytes and parameters: the rows come whole, never more than asked
// for, the same on a second run, and BlackIs1 gives exactly the inverted rows.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdfrender/ccitt/ccitt.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  namespace ccitt = tavry::pdfrender::ccitt;
  ccitt::Params p;
  p.k = static_cast<int8_t>(data[0]) % 3 - 1;
  p.end_of_line = data[1] & 1;
  p.encoded_byte_align = data[1] & 2;
  p.columns = 1 + ((data[2] | (data[1] & 0xF0) << 4) % 2048);
  p.rows = 1 + data[3] % 200;
  std::span<const uint8_t> body(data + 4, size - 4);
  auto rows = ccitt::Decode(body, p);
  Check(rows.has_value());
  const size_t stride = static_cast<size_t>((p.columns + 7) / 8);
  Check(rows->size() % stride == 0 && rows->size() <= stride * static_cast<size_t>(p.rows));
  Check(ccitt::Decode(body, p) == rows);
  p.black_is1 = true;
  auto inverted = ccitt::Decode(body, p);
  Check(inverted.has_value() && inverted->size() == rows->size());
  for (size_t i = 0; i < rows->size(); ++i) Check(uint8_t((*rows)[i] ^ 0xFF) == (*inverted)[i]);
  return 0;
}
