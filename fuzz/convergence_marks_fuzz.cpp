// Saved convergence marks: a file that parses is written back to a form that parses to the same
// marks and writes the same text again; and marks made from the input's bytes (valid UTF-8 bucket
// keys, any digests and generation) come back whole from their written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "vsync/docstore/convergence.h"

namespace {

using tavry::vsync::ConvergedAt;
using tavry::vsync::ConvergedMarks;

void CheckRoundTrip(const ConvergedMarks& marks) {
  const std::string text = tavry::vsync::ConvergedMarksJson(marks);
  auto back = tavry::vsync::ParseConvergedMarks(text);
  if (!back.ok() || *back != marks) abort();
  if (tavry::vsync::ConvergedMarksJson(*back) != text) abort();
}

// Entries of a length byte, that many key bytes, 32 + 32 digest bytes and two generation bytes,
// until the input runs out.
ConvergedMarks MarksFrom(std::string_view in) {
  ConvergedMarks out;
  while (!in.empty()) {
    const size_t key_len = uint8_t(in[0]);
    in.remove_prefix(1);
    if (in.size() < key_len + 66) break;
    const std::string key(in.substr(0, key_len));
    in.remove_prefix(key_len);
    ConvergedAt mark;
    for (size_t i = 0; i < 32; ++i) mark.remote[i] = uint8_t(in[i]);
    for (size_t i = 0; i < 32; ++i) mark.local[i] = uint8_t(in[32 + i]);
    mark.gen = uint16_t(uint8_t(in[64]) << 8 | uint8_t(in[65]));
    in.remove_prefix(66);
    if (tavry::base::ValidUTF8(key)) out[key] = mark;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto parsed = tavry::vsync::ParseConvergedMarks(in); parsed.ok()) CheckRoundTrip(*parsed);
  CheckRoundTrip(MarksFrom(in));
  return 0;
}
