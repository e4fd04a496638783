// A WAV file as the test audio source may find it: whatever reads gives samples that lie inside
// the file, and written again they read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dictation/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  auto pcm = tavry::dictation::WavPcm(file);
  if (!pcm.ok()) return 0;
  if (pcm->size() % 2 != 0 || file.find(*pcm) == std::string_view::npos) std::abort();
  auto again = tavry::dictation::WavPcm(tavry::dictation::WavFile(*pcm));
  if (!again.ok() || *again != *pcm) std::abort();
  return 0;
}
