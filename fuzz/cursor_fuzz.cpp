// Cursor texts come from notes written elsewhere: parsing any text must fail cleanly or give a
// cursor whose text form parses back to the same cursor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crdt/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cursor = tavry::crdt::CursorFromString(text);
  if (!cursor.ok()) return 0;
  auto again = tavry::crdt::CursorFromString(cursor->String());
  if (!again.ok() || again->kind != cursor->kind || again->counter != cursor->counter ||
      again->actor != cursor->actor || again->move != cursor->move) {
    std::abort();
  }
  return 0;
}
