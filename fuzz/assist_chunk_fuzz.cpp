// One streamed chunk's payload as an endpoint may send it: the quick scan decides only what the
// full parse decides alike, and the stream reader, fed the payload as a "data:" line cut at any
// byte, keeps its reply within its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assist/client.h"
#include "assist/internal/chunk_scan.h"
#include "assist/internal/stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::assist;
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  internal::ChunkFields scanned, parsed;
  bool scans = internal::ScanChunk(payload, scanned);
  std::optional<std::string_view> why = internal::ParseChunk(payload, parsed);
  if (scans && (why || !(scanned == parsed))) std::abort();

  internal::StreamReader reader;
  std::string body = "data: " + std::string(payload) + "\n";
  size_t cut = size == 0 ? 0 : data[0] % body.size();
  if (reader.Feed(std::string_view(body).substr(0, cut))) {
    reader.Feed(std::string_view(body).substr(cut));
  }
  reader.Finish(std::nullopt);
  size_t text = 0;
  for (const Delta& d : reader.pending()) text += d.text.size();
  if (text > kMaxReplyBytes) std::abort();
  return 0;
}
