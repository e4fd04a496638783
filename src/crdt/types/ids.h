// Identifiers shared by every layer of a replicated document: writers (ActorId), operations
// (OpId), objects (ObjId), ids that leave a document (ExId) and change names (ChangeHash).
//
//   ActorId me = NewActorId();                 // 16 random bytes
//   OpId id{.counter = 5, .actor_idx = 1};
//   id.String();                               // "5@1"
//   ExId ex{.counter = 12, .actor = me};       // ex.String() == "12@<hex of me>"
//
// All are plain values: copying one copies its fields. Inside a document an op names its actor
// by index into the document's actor table; only ExId and ActorId carry the actor's bytes.
#ifndef TAVRY_CRDT_TYPES_IDS_H_
#define TAVRY_CRDT_TYPES_IDS_H_

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace tavry::crdt::types {

// One writer of a document. Its length is not fixed; NewActorId makes 16 bytes.
class ActorId {
 public:
  ActorId() = default;
  explicit ActorId(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit ActorId(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

  // Lower-case hexadecimal, two digits a byte; "" for an empty id.
  std::string Hex() const;
  std::string String() const { return Hex(); }

  // Byte-wise lexicographic order (a proper prefix first): -1, 0 or +1.
  int Compare(const ActorId& other) const;

  friend bool operator==(const ActorId&, const ActorId&) = default;
  friend bool operator<(const ActorId& a, const ActorId& b) { return a.Compare(b) < 0; }
  template <typename H>
  friend H AbslHashValue(H h, const ActorId& a) {
    return H::combine(std::move(h), a.bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// 16 bytes from the system's secure random source. If the source fails the program stops: throws
// base::Panic("failed to generate random actor ID: <error>").
ActorId NewActorId();

// The id of one operation. Counter 0 never names a real op; the zero OpId is the head of every
// list and text (an insert after it goes to the front).
struct OpId {
  uint64_t counter = 0;
  uint32_t actor_idx = 0;

  bool IsZero() const { return counter == 0 && actor_idx == 0; }
  // By counter, then by actor index as a number (never by the actor's bytes): -1, 0 or +1.
  int Compare(const OpId& other) const;
  // "<counter>@<actor index>".
  std::string String() const;

  friend bool operator==(const OpId&, const OpId&) = default;
  friend std::strong_ordering operator<=>(const OpId& a, const OpId& b) {
    if (auto c = a.counter <=> b.counter; c != 0) return c;
    return a.actor_idx <=> b.actor_idx;
  }
  template <typename H>
  friend H AbslHashValue(H h, const OpId& id) {
    return H::combine(std::move(h), id.counter, id.actor_idx);
  }
};

// The id of an object: the id of the op that made it. The root map, which no op makes, is the
// zero ObjId; any id with counter 0 counts as the root.
struct ObjId {
  OpId op_id;

  bool IsRoot() const { return op_id.counter == 0; }
  bool IsZero() const { return op_id.IsZero(); }
  int Compare(const ObjId& other) const { return op_id.Compare(other.op_id); }
  std::string String() const { return op_id.String(); }

  friend bool operator==(const ObjId&, const ObjId&) = default;
  friend std::strong_ordering operator<=>(const ObjId&, const ObjId&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ObjId& id) {
    return H::combine(std::move(h), id.op_id);
  }
};

// The root map's id and the head element's id.
inline constexpr ObjId kRootObjId{};
inline constexpr OpId kHeadElemId{};

// An op or object id in a form that can leave its document.
struct ExId {
  bool is_root = false;  // the root object; the other fields are then zero
  uint64_t counter = 0;
  ActorId actor{};         // empty when the index lay outside the actor table
  uint32_t actor_idx = 0;  // index in the table of the document that exported the id

  // "_root" for the root, else "<counter>@<actor hex>".
  std::string String() const;

  friend bool operator==(const ExId&, const ExId&) = default;
};

// The ExId of the root object.
inline ExId RootExId() { return ExId{.is_root = true}; }

// The SHA-256 name of one change.
struct ChangeHash {
  std::array<uint8_t, 32> bytes{};

  // 64 lower-case hexadecimal digits.
  std::string String() const;

  // Compared and hashed a word at a time, inline: a long history looks hashes up in its maps
  // many times per change, and a library call per comparison cost a tenth of applying one.
  friend bool operator==(const ChangeHash& a, const ChangeHash& b) {
    std::array<uint64_t, 4> x = a.Words(), y = b.Words();
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
  }
  friend auto operator<=>(const ChangeHash&, const ChangeHash&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ChangeHash& hash) {
    std::array<uint64_t, 4> w = hash.Words();
    return H::combine(std::move(h), w[0], w[1], w[2], w[3]);
  }

 private:
  std::array<uint64_t, 4> Words() const {
    std::array<uint64_t, 4> w;
    std::memcpy(w.data(), bytes.data(), sizeof(w));
    return w;
  }
};

// Lower-case hexadecimal of bytes, two digits a byte.
std::string HexOf(std::span<const uint8_t> bytes);

}  // namespace tavry::crdt::types

#endif  // TAVRY_CRDT_TYPES_IDS_H_
