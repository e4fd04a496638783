// Buffers for secrets: every copy is wiped (sodium_memzero) before its memory is given back, so a
// key or a plaintext of one never lingers in freed memory.
//
//   SecretArray<32> key = ...;           // wiped when it goes out of scope
//   SecretBytes plain = Open(...);        // a vector whose every buffer is wiped on release
//
// Neither type ever prints or formats its contents: keep secrets out of messages and logs.
#ifndef TAVRY_BASE_SECRET_H_
#define TAVRY_BASE_SECRET_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavry::base {

// Overwrites `size` bytes at `data` in a way the compiler cannot drop.
void Wipe(void* data, size_t size);

// A std::allocator that wipes every block before it frees it (also the blocks a growing vector
// leaves behind).
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}  // NOLINT: allocators convert implicitly
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) {
    Wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

inline SecretBytes ToSecret(std::span<const uint8_t> data) {
  return SecretBytes(data.begin(), data.end());
}

// A fixed-size secret (a key, a seed, a private key); zero-filled when made empty.
template <size_t N>
class SecretArray {
 public:
  SecretArray() : bytes_{} {}
  explicit SecretArray(std::span<const uint8_t, N> data) {
    std::copy(data.begin(), data.end(), bytes_.begin());
  }
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { Wipe(bytes_.data(), N); }

  static constexpr size_t size() { return N; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  std::span<const uint8_t, N> span() const { return bytes_; }
  std::span<uint8_t, N> mutable_span() { return bytes_; }
  operator std::span<const uint8_t>() const { return bytes_; }  // NOLINT: reads as bytes

  bool IsZero() const {
    uint8_t any = 0;
    for (uint8_t b : bytes_) any |= b;
    return any == 0;
  }
  // Constant-time comparison: secrets are never compared with an early exit.
  friend bool operator==(const SecretArray& a, const SecretArray& b) {
    uint8_t diff = 0;
    for (size_t i = 0; i < N; ++i) diff |= a.bytes_[i] ^ b.bytes_[i];
    return diff == 0;
  }

 private:
  std::array<uint8_t, N> bytes_;
};

using Key32 = SecretArray<32>;

}  // namespace tavry::base

#endif  // TAVRY_BASE_SECRET_H_
