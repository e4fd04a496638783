// The recovery slots of a node started with --data: one file per slot under "recovery" in the
// data folder, named by the address in hex and replaced whole at each accepted write, so that a
// node killed at any moment finds every slot again as its last accepted write left it.
#ifndef TAVRY_DEVNODE_RECOVERY_STORE_H_
#define TAVRY_DEVNODE_RECOVERY_STORE_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cloudproto/recovery_records.h"

namespace tavry::devnode {

struct RecoverySlot {
  std::vector<uint8_t> pub;  // the key the address belongs to
  int64_t last_at = 0;       // the last accepted write's time
  std::vector<uint8_t> blob;
  int64_t blob_at = 0;
  std::optional<std::pair<std::vector<uint8_t>, int64_t>> first_blob;
  std::vector<cloudproto::RecoveryLink> chain;  // empty: not claimed
  std::map<std::array<uint8_t, 16>, cloudproto::RecoveryPart> parts;
};

using SlotAddress = std::array<uint8_t, 32>;

class RecoveryStore {
 public:
  // Keeps nothing with an empty `data`.
  explicit RecoveryStore(std::string data);

  // Every slot kept; a file that does not read back is left out.
  base::Result<std::map<SlotAddress, RecoverySlot>> Load() const;
  base::Result<void> Save(const SlotAddress& address, const RecoverySlot& slot) const;

 private:
  std::string dir_;  // empty: memory only
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_RECOVERY_STORE_H_
