// The node's recovery slots ('V'), kept in memory under 32-byte addresses: first-version blobs and
// the person mailbox and personal-state slots ("put", "get", "drop"), and second-version phrase
// slots ("claim", "rotate", "putpart", "getparts", "dropall"). Every write is checked as the
// device signed it: the address must be that of the key that signs (the slot's key, or for a
// phrase slot the writer it names now), and its time must be later than the slot's last write,
// so that a replayed older write is refused. The node keeps the claim and every rotation and
// hands them out with the parts, so that a device can check that the writer it names chains to
// the phrase.
//
// Thread safety: Answer may run on any number of connections at once.
#ifndef TAVRY_DEVNODE_RECOVERY_SLOTS_H_
#define TAVRY_DEVNODE_RECOVERY_SLOTS_H_

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cloudproto/recovery_records.h"
#include "devnode/options.h"

namespace tavry::devnode {

inline constexpr size_t kMaxRecoveryPart = 262144;
inline constexpr size_t kMaxRecoverySlot = 1048576;

class RecoverySlots {
 public:
  // `faults.stale_recovery`: "get" serves the first blob ever put at an address;
  // `faults.foreign_writer`: "getparts" names a writer key of the node's own.
  explicit RecoverySlots(const Faults& faults);

  cloudproto::RecoveryResp Answer(const cloudproto::RecoveryReq& req);

 private:
  struct Slot {
    std::vector<uint8_t> pub;  // the key the address belongs to
    int64_t last_at = 0;
    std::vector<uint8_t> blob;
    int64_t blob_at = 0;
    std::optional<std::pair<std::vector<uint8_t>, int64_t>> first_blob;
    std::vector<cloudproto::RecoveryLink> chain;  // empty: not claimed
    std::map<std::array<uint8_t, 16>, cloudproto::RecoveryPart> parts;
  };

  cloudproto::RecoveryResp Put(Slot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp Get(const Slot* slot) const;
  cloudproto::RecoveryResp Claim(Slot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp Rotate(Slot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp PutPart(Slot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp GetParts(const Slot* slot) const;

  const bool stale_recovery_;
  const bool foreign_writer_;
  std::array<uint8_t, 32> own_writer_{};
  std::mutex mu_;
  std::map<std::array<uint8_t, 32>, Slot> slots_;  // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_RECOVERY_SLOTS_H_
