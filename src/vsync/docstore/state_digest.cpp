/*
 * Feeds WriteStateText's pieces to SHA-256; where the pieces split does not change the digest.
 */
#include "vsync/docstore/state_digest.h"

#include "base/sha256.h"

namespace tavry::vsync {

Hash32 StateDigest(const crdt::Doc& doc) {
  base::Sha256 h;
  WriteStateText(doc, [&](std::string_view piece) { h.Update(piece); });
  return h.Final();
}

}  // namespace tavry::vsync
