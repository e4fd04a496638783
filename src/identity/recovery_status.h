// Two read-only reports on the person's recovery phrases. The status, from the local set and the
// book of what this device stored in this run (no node is asked): the live phrases and where this
// device's part of each is kept, whether only a first-version recovery exists, and whether the
// person ought to make a phrase. The coverage asks the nodes which of the person's devices have a
// part of each live phrase stored, and whether this device's part is current.
//
//   RecoveryState s = RecoveryStatus(person);
//   if (s.owed) ...   // something to recover, no live phrase, and a node to keep one
//
// Thread safety: any thread; the coverage's requests run with no lock held.
#ifndef TAVRY_IDENTITY_RECOVERY_STATUS_H_
#define TAVRY_IDENTITY_RECOVERY_STATUS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

struct PhraseState {
  std::string id;  // 64 hex digits of the phrase's address
  int64_t created_at = 0;
  std::string created_on;            // the name of the device that made it; "" when not listed
  std::vector<std::string> kept_at;  // where this run last stored this device's part, sorted
  std::string problem;               // "node: error" when kept nowhere and an attempt failed
};

struct RecoveryState {
  bool enabled = false;
  int64_t enabled_at = 0;            // the newest live phrase's creation; 0 for none
  std::vector<PhraseState> phrases;  // live ones, newest first
  bool legacy = false;               // no live phrase, and a first-version seed
  std::vector<std::string> nodes;    // the recovery nodes, in order
  bool owed = false;
  std::vector<std::string> local_only;  // names of live vaults that no node keeps
};

struct DeviceCoverage {
  std::string name;
  bool self = false;
  int64_t stored_at = 0;  // Unix ms; 0 when the node holds no part of that device
};

struct PhraseCoverage {
  std::string id;
  std::string node;  // the node that answered; "" when none did
  std::vector<DeviceCoverage> devices;
  bool self_current = false;
};

// Never fails: without an identity folder or a readable set every field is empty.
RecoveryState RecoveryStatus(reconcile::PersonContext& person);
// The status of `set` as this device's book stands.
RecoveryState RecoveryStatusOf(reconcile::PersonContext& person, const vsync::PersonSet& set);

// One row per live phrase in the set's order, filled by the first node that answers "getparts";
// empty without an identity folder, a readable set or this device's person-level keys.
std::vector<PhraseCoverage> RecoveryCoverage(reconcile::PersonContext& person);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_RECOVERY_STATUS_H_
