// Arbitrary template texts: a text without a token that expands comes back unchanged, cursor
// offsets lie inside their text, new notes end in a line feed, and filling front matter never
// fails. The clock stands at the epoch in UTC, the date HasToken tries tokens with.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "frontmatter/block.h"
#include "notetemplate/notetemplate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::notetemplate;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Context ctx;
  ctx.now = 0;
  ctx.lang = size % 2 ? "de" : "en";
  const Expansion e = Expand(text, ctx);
  if (e.cursor < -1 || e.cursor > static_cast<int64_t>(e.text.size())) std::abort();
  if (!HasToken(text) && (e.text != text || e.cursor != -1)) std::abort();
  const Expansion note = NewNote(text, "T", ctx);
  if (!note.text.ends_with('\n') || note.cursor > static_cast<int64_t>(note.text.size())) {
    std::abort();
  }
  TitleFor(text, "", ctx);
  Insertion(text, ctx);
  Props(tavry::frontmatter::Split(text).block, "T", ctx);
  return 0;
}
