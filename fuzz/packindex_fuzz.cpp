// packindex.bin: arbitrary bytes decode or fail cleanly; a saved index damaged by the input is
// either refused or, where believed, never makes the store return bytes it did not store.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/fsys/sim_fs_test_util.h"

namespace {

using namespace tavry::vsync;  // NOLINT

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Payload(uint8_t n) { return std::vector<uint8_t>(10 + n % 50, uint8_t(n)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (tavry::base::SetLogSink([](std::string_view) {}), true);
  (void)quiet;
  (void)DecodePackIndex({data, size});
  if (size == 0) return 0;

  SimFs fs;
  FSBlobStore store("/s", fs);
  uint8_t chunks = data[0] % 8 + 1;
  for (uint8_t n = 0; n < chunks; ++n) {
    Check(store.Put({{uint8_t(n % 3)}, {n, 1}}, Payload(n)).ok());
  }
  Check(store.SavePackIndex().ok());
  auto file = fs.ReadFile("/s/packindex.bin");
  Check(file.ok() && DecodePackIndex(tavry::base::Bytes(*file)).ok());
  for (size_t at = 1; at + 2 <= size; at += 2) {
    (*file)[data[at] % file->size()] ^= char(data[at + 1] ? data[at + 1] : 1);
  }
  Check(fs.ReplaceFile("/s/packindex.bin", *file, 0644).ok());
  FSBlobStore reopened("/s", fs);
  reopened.LoadPackIndex();
  for (uint8_t n = 0; n < chunks; ++n) {
    auto got = reopened.Get({{uint8_t(n % 3)}, {n, 1}});
    if (got.ok()) Check(*got == Payload(n));
  }
  return 0;
}
