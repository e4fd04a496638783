// What the identity code answers about the person's recovery phrases: their status, where their
// parts are kept, and what a typed phrase would recover.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_RECOVERY_RECORDS_H_
#define TAVRY_TAVRY_HOST_IDENTITY_RECOVERY_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tavry/host/identity/person_records.h"

namespace tavry {

struct PhraseInfo {
  std::string id;                    // 64 hex digits of the phrase's address
  int64_t created_at = 0;            // Unix ms
  std::string created_on;            // the device that made it; "" when the set does not list it
  std::vector<std::string> kept_at;  // the nodes that store its part, sorted
  std::string problem;               // when no node stores it: one failing node and its error
};

struct RecoveryState {
  bool enabled = false;
  int64_t enabled_at = 0;
  std::vector<PhraseInfo> phrases;  // newest first
  bool legacy = false;
  std::vector<std::string> nodes;
  bool owed = false;
  std::vector<std::string> local_only;
};

struct DeviceCoverage {
  std::string name;
  bool self = false;
  int64_t stored_at = 0;  // Unix ms; 0 when the node holds none
};

struct PhraseCoverage {
  std::string id, node;
  bool self_current = false;
  std::vector<DeviceCoverage> devices;
};

struct PhraseCheck {
  bool mine = false, legacy = false;
  int vaults = 0;
  std::vector<DeviceCoverage> devices;  // newest first
};

// What a pairing on the new device brought: the person set after the join and the vault the
// other device named (all zero for none).
struct Paired {
  PersonRecords set;
  vsync::VaultID first{};
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_RECOVERY_RECORDS_H_
