// A whiteboard's front matter through the SVG metadata element. Input: the note's front matter,
// then the rest of the board's SVG after its root start tag (FuzzedDataProvider); the whole input
// is also read as an SVG another writer made.
//
// Checks: what WithBoardProps writes, BoardProps reads back as the same entries (keys, values,
// opaque flags and lines as written) and the SVG without the element byte for byte. The element
// keeps no blank lines at the ends of the block and no CR ending its last line, as the reader
// trims line ends around the element's text: those are layout, not a value. An SVG read and
// written again reads back as the same front matter.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/block.h"
#include "reconcile/engine/board_props.h"

namespace {

using namespace tavry;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool BlankLine(const frontmatter::Entry& e) {
  return e.key.empty() && e.raw.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

// The entries of the element's lines without blank lines at either end, the last one's raw
// without the CRs that ended it.
std::vector<frontmatter::Entry> Kept(std::string_view inner) {
  std::optional<frontmatter::Block> block = frontmatter::ParseInner(inner);
  Check(block.has_value());
  std::vector<frontmatter::Entry> entries = block->Entries();
  while (!entries.empty() && BlankLine(entries.back())) entries.pop_back();
  size_t first = 0;
  while (first < entries.size() && BlankLine(entries[first])) first++;
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(first));
  if (!entries.empty()) {
    std::string& raw = entries.back().raw;
    while (!raw.empty() && raw.back() == '\r') raw.pop_back();
  }
  return entries;
}

constexpr std::string_view kRoot = "<svg xmlns=\"http://www.w3.org/2000/svg\">";

void CheckWritten(std::string_view front_matter, std::string_view rest) {
  const std::string svg = std::string(kRoot) + std::string(rest);
  const std::string inner = reconcile::BoardInner(front_matter);
  const std::string written = reconcile::WithBoardProps(front_matter, svg);
  if (inner.empty()) {
    Check(written == svg);
    return;
  }
  const reconcile::BoardFrontMatter back = reconcile::BoardProps(written);
  Check(back.svg == svg);
  Check(Kept(reconcile::BoardInner(back.front_matter)) == Kept(inner));
}

// Only an SVG with a root to write into and no second element: a second one left before the root
// would be read in place of the one written.
void CheckReadAgain(std::string_view svg) {
  const reconcile::BoardFrontMatter read = reconcile::BoardProps(svg);
  const std::string inner = reconcile::BoardInner(read.front_matter);
  if (inner.empty() || read.svg.find("data-tavry") != std::string::npos) return;
  const std::string written = reconcile::WithBoardProps(read.front_matter, read.svg);
  if (written == read.svg) return;
  const reconcile::BoardFrontMatter again = reconcile::BoardProps(written);
  Check(Kept(reconcile::BoardInner(again.front_matter)) == Kept(inner));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckReadAgain(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider in(data, size);
  const std::string front_matter = in.ConsumeRandomLengthString(1 << 14);
  CheckWritten(front_matter, in.ConsumeRemainingBytesAsString());
  return 0;
}
