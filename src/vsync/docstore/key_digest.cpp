/*
 * Hashes each key as 48 bytes, 16 of note and 32 of hash, and folds the results with XOR, so order
 * does not matter.
 */
#include "vsync/docstore/key_digest.h"

#include <algorithm>

#include "base/sha256.h"

namespace tavry::vsync {
namespace {

Hash32 KeyDigestWith(base::Sha256& h, const ChunkKey& key) {
  h.Reset();
  h.Update(key.note);
  h.Update(key.hash);
  return h.Final();
}

}  // namespace

Hash32 KeyDigest(const ChunkKey& key) {
  std::array<uint8_t, 48> joined;
  std::copy(key.note.begin(), key.note.end(), joined.begin());
  std::copy(key.hash.begin(), key.hash.end(), joined.begin() + 16);
  return base::Sha256Of(joined);
}

// A key listed twice cancels itself out, so the keys must be distinct.
Hash32 DigestOf(const std::vector<ChunkKey>& keys) {
  base::Sha256 h;
  Hash32 out{};
  for (const ChunkKey& k : keys) XorInto(out, KeyDigestWith(h, k));
  return out;
}

}  // namespace tavry::vsync
