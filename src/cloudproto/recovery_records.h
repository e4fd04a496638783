// The records of the node's recovery slots: recovery blobs and parts, personal-state and mailbox
// slots, each kept under a 32-byte address.
#ifndef TAVRY_CLOUDPROTO_RECOVERY_RECORDS_H_
#define TAVRY_CLOUDPROTO_RECOVERY_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloudproto/ids.h"

namespace tavry::cloudproto {

struct RecoveryReq {
  // "get", "getparts", "put", "putpart", "claim", "rotate", "drop" or "dropall".
  std::string kind{};
  std::array<uint8_t, 32> address{};
  gob::Bytes pub{};     // the slot's public signing key
  int64_t at = 0;       // time of the content, Unix milliseconds
  gob::Bytes blob{};    // the sealed content (a part: at most 262,144 bytes)
  gob::Bytes sig{};     // proves the write
  gob::Bytes writer{};  // the writer's public key
  uint32_t gen = 0;
  std::array<uint8_t, 16> part{};
  std::array<uint8_t, 32> fp{};  // fingerprint of the part's content

  static const gob::Record<RecoveryReq>& Gob();
  friend bool operator==(const RecoveryReq&, const RecoveryReq&) = default;
};

struct RecoveryPart {
  std::array<uint8_t, 16> part{};
  int64_t at = 0;
  uint32_t gen = 0;
  gob::Bytes blob{};
  std::array<uint8_t, 32> fp{};
  gob::Bytes sig{};

  static const gob::Record<RecoveryPart>& Gob();
  friend bool operator==(const RecoveryPart&, const RecoveryPart&) = default;
};

// One writer of a slot and the signature that brought it in: the claim (signed by the slot's
// key) for the first, a rotation (signed by the writer before) for each later one.
struct RecoveryLink {
  gob::Bytes writer{};
  uint32_t gen = 0;
  int64_t at = 0;
  gob::Bytes sig{};

  static const gob::Record<RecoveryLink>& Gob();
  friend bool operator==(const RecoveryLink&, const RecoveryLink&) = default;
};

// The `Err` of a put whose `At` is not later than the write the slot holds; the answer's `At` is
// that write's.
inline constexpr std::string_view kNewerWriteHeld = "a newer write is held";

struct RecoveryResp {
  std::string err{};
  int64_t at = 0;
  gob::Bytes blob{};
  gob::Bytes pub{};
  gob::Bytes writer{};  // the last writer's public key
  uint32_t gen = 0;
  std::vector<RecoveryPart> parts{};  // "getparts"
  std::vector<RecoveryLink> chain{};  // "getparts": the slot's writers since its claim, in order

  static const gob::Record<RecoveryResp>& Gob();
  friend bool operator==(const RecoveryResp&, const RecoveryResp&) = default;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_RECOVERY_RECORDS_H_
