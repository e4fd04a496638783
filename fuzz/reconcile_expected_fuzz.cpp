// The own-write record's state file as found on disk: whatever parses writes back and parses to
// the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reconcile/expected/expected.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::reconcile;
  auto files = ParseExpected(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!files.ok()) return 0;
  Expected record;
  record.Reset(*files);
  auto again = ParseExpected(record.Marshal());
  if (!again.ok() || *again != *files) abort();
  return 0;
}
