// The name under which a device (or, with an all-zero device, a node service) is reached on a
// rendezvous: 48 bytes on the wire, the rendezvous then the device id.
#ifndef TAVRY_CLOUDMUX_NAME_H_
#define TAVRY_CLOUDMUX_NAME_H_

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavry::cloudmux {

using Rendezvous = std::array<uint8_t, 32>;
using DeviceID = std::array<uint8_t, 16>;

inline constexpr size_t kNameSize = 48;

struct Name {
  Rendezvous rendezvous{};
  DeviceID device{};  // all zero: the node's own service on the rendezvous

  friend auto operator<=>(const Name&, const Name&) = default;

  std::string Wire() const;
  // None unless `bytes` is exactly kNameSize long.
  static std::optional<Name> FromWire(std::string_view bytes);
};

// Appends the raw bytes of an id to `out`.
template <size_t N>
void AppendBytes(std::string& out, const std::array<uint8_t, N>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

// The first N bytes of `bytes` as an id. REQUIRES: bytes.size() >= N.
template <size_t N>
std::array<uint8_t, N> TakeBytes(std::string_view bytes) {
  std::array<uint8_t, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(bytes[i]);
  return out;
}

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_NAME_H_
