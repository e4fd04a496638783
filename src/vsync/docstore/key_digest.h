// The digest of a set of chunk keys: the XOR, over the set, of the SHA-256 of each key's 16 note
// bytes followed by its 32 hash bytes. The empty set has the all-zero digest, and adding or
// removing one key changes the digest by XOR with that key's hash whatever else the set holds,
// so a known set of added keys can be folded in without listing anything. A bucket at the node
// and the store compute it alike.
//
//   Hash32 d{};
//   for (const ChunkKey& k : keys) XorInto(d, KeyDigest(k));
#ifndef TAVRY_VSYNC_DOCSTORE_KEY_DIGEST_H_
#define TAVRY_VSYNC_DOCSTORE_KEY_DIGEST_H_

#include <vector>

#include "vsync/ids/ids.h"

namespace tavry::vsync {

Hash32 KeyDigest(const ChunkKey& key);

inline void XorInto(Hash32& into, const Hash32& other) {
  for (size_t i = 0; i < into.size(); ++i) into[i] ^= other[i];
}

// The digest of `keys`, in any order.
Hash32 DigestOf(const std::vector<ChunkKey>& keys);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_KEY_DIGEST_H_
