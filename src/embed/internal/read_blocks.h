// Reading a length a file header claims without trusting the claim: memory grows only as the
// bytes arrive.
#ifndef TAVRY_EMBED_INTERNAL_READ_BLOCKS_H_
#define TAVRY_EMBED_INTERNAL_READ_BLOCKS_H_

#include <cstddef>
#include <istream>
#include <vector>

namespace tavry::embed::internal {

inline constexpr size_t kReadBlock = 1 << 20;

// Appends exactly `n` bytes of `in` to `out`, in blocks of at most kReadBlock; false as soon as
// a block comes back short (what was read stays appended).
template <typename Byte>
bool ReadBlocks(std::istream& in, size_t n, std::vector<Byte>& out) {
  static_assert(sizeof(Byte) == 1);
  while (n > 0) {
    size_t k = n < kReadBlock ? n : kReadBlock;
    size_t old = out.size();
    out.resize(old + k);
    in.read(reinterpret_cast<char*>(out.data() + old), static_cast<std::streamsize>(k));
    size_t got = static_cast<size_t>(in.gcount());
    if (got < k) {
      out.resize(old + got);
      return false;
    }
    n -= k;
  }
  return true;
}

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_READ_BLOCKS_H_
