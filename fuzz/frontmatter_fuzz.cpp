// Arbitrary note texts through the front-matter reader and writer: nothing may crash, Split and
// Emit give back every text byte for byte, the entry lines read back the same, and an accepted
// edit leaves a block that reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontmatter/block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::frontmatter;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [block, body] = Split(text);
  if (block.Emit(body) != text) std::abort();
  std::optional<Block> inner = ParseInner(block.Inner());
  if (!inner || inner->Inner() != block.Inner()) std::abort();

  // The first line picks a key and a value for an edit; whatever With accepts must survive.
  size_t lf = text.find('\n');
  std::string_view first = text.substr(0, lf);
  size_t colon = first.find(':');
  if (colon == std::string_view::npos) return 0;
  auto edited = block.With(first.substr(0, colon), first.substr(colon + 1));
  if (!edited.ok()) return 0;
  std::string out = edited->Emit(body);
  auto [again, again_body] = Split(out);
  if (again.Entries() != edited->Entries() || again_body != body) std::abort();
  return 0;
}
