// Message: one turn of the two-party sync protocol. It tells the peer the sender's heads, the
// heads of the peer it lacks, a summary of the changes it has since the last point both shared,
// and the changes it believes the peer lacks.
//
//   Bytes wire = msg.Encode();
//   TAVRY_ASSIGN_OR_RETURN(Message back, Message::Decode(wire));
//
// Byte form (counts and lengths unsigned LEB128; a hash list is its count, then 32 bytes each):
//   version byte (0x42), heads, need, the count of haves and per have its last-sync hash list
//   and its filter's byte form after that form's length, the count of changes and per change
//   its length and bytes.
// Thread safety: none; a message is a plain value.
#ifndef TAVRY_CRDT_SYNC_MESSAGE_H_
#define TAVRY_CRDT_SYNC_MESSAGE_H_

#include <vector>

#include "crdt/sync/bloom.h"

namespace tavry::crdt::sync {

inline constexpr uint8_t kMessageVersion = 0x42;

struct Have {
  std::vector<ChangeHash> last_sync{};  // heads both sides shared when the filter was made
  BloomFilter bloom{};                  // the sender's changes since last_sync
};

struct Message {
  std::vector<ChangeHash> heads{};
  std::vector<ChangeHash> need{};
  std::vector<Have> have{};
  std::vector<Bytes> changes{};  // change-chunk bodies
  uint8_t version = kMessageVersion;

  // Version 0 is written as 0x42.
  Bytes Encode() const;
  // Reads a message from a peer. Every count is checked against the bytes left before anything
  // is allocated for it. Errors: "sync message: <what>: <reason>", "sync message: trailing
  // bytes".
  static base::Result<Message> Decode(ByteView bytes);
};

// Appends a hash list: its count, then each hash.
void AppendHashes(Bytes& out, const std::vector<ChangeHash>& hashes);

}  // namespace tavry::crdt::sync

#endif  // TAVRY_CRDT_SYNC_MESSAGE_H_
