/*
 * Fills a buffer by looping over short reads, telling a clean end from one that comes partway
 * through.
 */
#include "base/conn.h"

namespace tavry::base {

Result<void> ReadFull(Conn& conn, std::span<char> into) {
  size_t done = 0;
  while (done < into.size()) {
    Result<size_t> got = conn.Read(into.subspan(done));
    if (!got.ok()) {
      if (done > 0 && Is(got.error(), ErrEndOfStream)) return ErrUnexpectedEnd;
      return got.error();
    }
    done += *got;
  }
  return Ok();
}

}  // namespace tavry::base
