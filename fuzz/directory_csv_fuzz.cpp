// CSV text as anyone may hand it over: what reads is a snapshot that validation leaves as it is,
// and that snapshot written back as CSV reads as the same snapshot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "directory/csv.h"
#include "directory/csv_writer_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace directory = tavry::directory;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snap = directory::ParseCSV(text);
  if (!snap.ok()) {
    if (!tavry::base::Is(snap.error(), directory::ErrInvalidSnapshot)) std::abort();
    return 0;
  }
  directory::Snapshot validated = *snap;
  if (!directory::Validate(validated).ok() || !(validated == *snap)) std::abort();
  std::string written = directory::testing::WriteCSV(*snap);
  if (written.size() > directory::kMaxCsvBytes) return 0;
  auto again = directory::ParseCSV(written);
  if (!again.ok() || !(*again == *snap)) std::abort();
  return 0;
}
