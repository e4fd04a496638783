// The node's recovery slots ('V') under 32-byte addresses: first-version blobs and the person
// mailbox and personal-state slots ("put", "get", "drop"), and second-version phrase slots
// ("claim", "rotate", "putpart", "getparts", "dropall"). Nobody but a slot's key writes it:
// - "put" and "drop": the address is that of `Pub`, the signature holds under it, and `At` is
//   above the held write's, else "a newer write is held" with that write's `At`; a blob is at
//   most kMaxRecoverySlot bytes.
// - "claim": the claim binding holds under `Pub`, whose address it is, and `At` is above the
//   standing claim's.
// - "putpart": the slot is claimed ("nothing is claimed at that address"), `Gen` is the slot's,
//   the put holds under the slot's writer, `At` is above the part it replaces, the part is at most
//   kMaxRecoveryPart bytes, and the slot keeps at most kMaxRecoveryParts parts and
//   kMaxRecoverySlot bytes of them.
// - "rotate" and "dropall" hold under the current writer; "rotate" raises `Gen` by one, and
//   "dropall" is later than every write since the claim.
// The node keeps the claim and every rotation and hands them out with the parts, so that a
// device can check that the writer it names chains to the phrase. With a data folder every
// accepted write is kept there before it is answered (recovery_store.h).
//
// Thread safety: Answer may run on any number of connections at once.
#ifndef TAVRY_DEVNODE_RECOVERY_SLOTS_H_
#define TAVRY_DEVNODE_RECOVERY_SLOTS_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cloudproto/recovery_records.h"
#include "devnode/options.h"
#include "devnode/recovery_store.h"

namespace tavry::devnode {

inline constexpr size_t kMaxRecoveryPart = 262144;
inline constexpr size_t kMaxRecoverySlot = 1048576;
inline constexpr size_t kMaxRecoveryParts = 64;

class RecoverySlots {
 public:
  // `faults.stale_recovery`: "get" serves the first blob ever put at an address;
  // `faults.foreign_writer`: "getparts" names a writer key of the node's own;
  // `faults.recovery_kinds`, `faults.refuse_recovery`: see Faults. Slots are kept under `data`
  // when it is not empty.
  static base::Result<std::unique_ptr<RecoverySlots>> Open(const Faults& faults,
                                                           const std::string& data);

  cloudproto::RecoveryResp Answer(const cloudproto::RecoveryReq& req);
  // Whether every request is to go unanswered (`faults.silent_recovery`).
  bool Silent() const { return faults_.silent_recovery; }
  // The requests of `kind` answered so far, refusals included.
  uint64_t Requests(const std::string& kind) const;

 private:
  RecoverySlots(const Faults& faults, RecoveryStore store);

  cloudproto::RecoveryResp Write(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp Put(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp Drop(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp Get(const RecoverySlot* slot) const;
  cloudproto::RecoveryResp Claim(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp Rotate(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp PutPart(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp DropAll(RecoverySlot& slot, const cloudproto::RecoveryReq& req);
  cloudproto::RecoveryResp GetParts(const RecoverySlot* slot) const;
  // The fault switches' answer to `kind`, when they have one.
  std::optional<cloudproto::RecoveryResp> Faulted(const std::string& kind) const;

  const Faults faults_;
  const RecoveryStore store_;
  std::array<uint8_t, 32> own_writer_{};
  mutable std::mutex mu_;
  std::map<SlotAddress, RecoverySlot> slots_;  // guarded by mu_
  std::map<std::string, uint64_t> requests_;   // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_RECOVERY_SLOTS_H_
