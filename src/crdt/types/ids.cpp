/*
 * Gives ids their text and three-way order, and draws new actor ids from the system's random
 * source. Actor ids, exported ids and change hashes reach text through HexOf, while an OpId prints
 * its actor's table index.
 */
#include "crdt/types/ids.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/panic.h"

namespace tavry::crdt::types {

std::string HexOf(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string ActorId::Hex() const { return HexOf(bytes_); }

int ActorId::Compare(const ActorId& other) const {
  size_t common = std::min(bytes_.size(), other.bytes_.size());
  // An empty id skips memcmp, since its data() may be null. Bytes compare as unsigned, so 0x80
  // sorts after 0x7f.
  int c = common == 0 ? 0 : std::memcmp(bytes_.data(), other.bytes_.data(), common);
  if (c != 0) return c < 0 ? -1 : 1;
  if (bytes_.size() == other.bytes_.size()) return 0;
  return bytes_.size() < other.bytes_.size() ? -1 : 1;
}

ActorId NewActorId() {
  std::vector<uint8_t> bytes(16);
  size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may give fewer bytes than asked: after 10 of 16, the next pass asks for 6 at
    // offset 10. An interrupted call retries with `filled` unchanged.
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw base::Panic(std::string("failed to generate random actor ID: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  return ActorId(std::move(bytes));
}

int OpId::Compare(const OpId& other) const {
  auto c = *this <=> other;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string OpId::String() const { return fmt::format("{}@{}", counter, actor_idx); }

std::string ExId::String() const {
  if (is_root) return "_root";
  return fmt::format("{}@{}", counter, actor.Hex());
}

std::string ChangeHash::String() const { return HexOf(bytes); }

}  // namespace tavry::crdt::types
