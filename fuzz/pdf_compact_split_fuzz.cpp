// The container's reader: whatever it accepts is written back by Compact into a container that
// reads as the same parts, and one built from the input's pieces reads back as those pieces and
// is damaged once cut or extended.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdfrender/compact/compact.h"

namespace {

namespace compact = tavry::pdfrender::compact;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const compact::Parts& a, const compact::Parts& b) {
  return a.svg == b.svg && a.blobs == b.blobs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parts = compact::SplitCompact(input);
  if (parts.ok()) {
    const std::vector<std::string> blobs(parts->blobs.begin(), parts->blobs.end());
    const std::string again = compact::Compact(parts->svg, blobs);
    auto back = compact::SplitCompact(again);
    Check(back.ok() && Same(*back, *parts));
    Check(again.size() <= input.size());
  }

  // The input's pieces between 0xff bytes: the first the SVG, the others blobs.
  std::vector<std::string> pieces(1);
  for (char c : input) {
    if (c == '\xff') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  const std::vector<std::string> blobs(pieces.begin() + 1, pieces.end());
  const std::string built = compact::Compact(pieces[0], blobs);
  auto read = compact::SplitCompact(built);
  Check(read.ok() && read->svg == pieces[0] &&
        std::vector<std::string>(read->blobs.begin(), read->blobs.end()) == blobs);
  Check(!compact::SplitCompact(built + '\0').ok());
  const size_t cut = 18 + (size > 0 ? data[0] : 0) % (built.size() - 18);
  Check(!compact::SplitCompact(built.substr(0, cut)).ok());
  return 0;
}
