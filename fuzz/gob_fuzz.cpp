// Whatever body decodes re-encodes, and that encoding decodes to the same value and encodes to
// the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gob/decoder.h"
#include "gob/encoder.h"
#include "gob/record_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::gob::SampleRecord;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = tavry::gob::Decode(body, SampleRecord());
  if (!value.ok()) return 0;
  auto first = tavry::gob::Encode(SampleRecord(), *value);
  if (!first.ok()) std::abort();
  auto again = tavry::gob::Decode(*first, SampleRecord());
  if (!again.ok() || !(*again == *value)) std::abort();
  auto second = tavry::gob::Encode(SampleRecord(), *again);
  if (!second.ok() || *second != *first) std::abort();
  return 0;
}
