// Chunks of any text: every body is the text between its offsets, bodies come in text order
// without overlap, each chunk's text is its context and body, and its hash is that text's.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notechunk/notechunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int64_t budget = data[0] % 40;  // small budgets reach the line and word splits
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto chunks = tavry::notechunk::Split(text, size % 2 ? "Title" : "", budget, nullptr);
  size_t last_end = 0;
  for (const auto& c : chunks) {
    auto hash = tavry::base::Sha256Of(
        std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
    if (hash != c.hash) std::abort();
    if (c.body.empty()) continue;
    if (c.start >= c.end || c.end > text.size() || text.substr(c.start, c.end - c.start) != c.body)
      std::abort();
    if (c.start < last_end) std::abort();
    last_end = c.end;
    std::string want =
        c.context.empty() ? std::string(c.body) : c.context + "\n\n" + std::string(c.body);
    if (want != c.text) std::abort();
  }
  return 0;
}
