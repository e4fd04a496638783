// Recovering a person on a device from the twelve words of a phrase: what the node keeps under
// the words is fetched and opened, and this device becomes the person again: it takes on the
// identity roots, joins the person's devices, takes the phrase over with a new writer and
// publishes the set. Checking a phrase fetches and opens the same way and changes nothing.
//
//   TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, RecoverPerson(person, "", 0, words, "laptop"));
//
// Every failure is coded (failure.h): "recovery.unsupported", "recovery.occupied",
// "recovery.phrase", "recovery.no-node", "recovery.unreachable", "recovery.not-found",
// "recovery.empty", "recovery.newer", "recovery.sealed" or "recovery.device", wrapping the
// detail. A node that refuses "getparts" is asked for a first-version blob only when it says it
// holds no such slot or does not know the request; any other refusal is "recovery.unreachable"
// with the node's text, so that a busy node is not taken for one holding nothing.
//
// Thread safety: any thread; the person lock is held only inside the set's edit.
#ifndef TAVRY_IDENTITY_RECOVERING_H_
#define TAVRY_IDENTITY_RECOVERING_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cloudproto/recovery_records.h"
#include "identity/recovery_status.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {

// What a node gave for a phrase.
struct FetchedPerson {
  vsync::PersonSet set;
  std::optional<vsync::PhraseKeys> keys;     // absent for a first-version blob
  uint32_t gen = 0;                          // the slot's writer generation; 0 for a blob
  std::map<vsync::DeviceID, int64_t> parts;  // the devices whose parts went into `set`
};

// One "getparts" and, after a refusal that says no slot is there, one "get". Coded errors as
// the file comment says.
base::Result<FetchedPerson> FetchPerson(const std::string& node, int ws_port,
                                        const std::string& words);

struct OpenedParts {
  std::map<vsync::DeviceID, int64_t> parts;
  vsync::PersonSet set;
};
// The parts of the answer that carry the writer's signature and open under the keys, merged in
// order; a part whose device the merged set lists as revoked adds nothing. The first opening
// error (a newer build's replacing any other), or vsync::ErrPartNotOpened when every signature
// failed.
base::Result<OpenedParts> OpenParts(const vsync::PhraseKeys& keys,
                                    const cloudproto::RecoveryResp& resp);

using PrepareStep = std::function<base::Result<void>()>;

// Makes this device the person the words recover from `node` (the default node when empty);
// the saved set. Without `prepare` a device that holds a person is refused
// ("recovery.occupied") before the words are read; with it, `prepare` runs once the person was
// fetched and the old person files are set aside.
base::Result<vsync::PersonSet> RecoverPerson(reconcile::PersonContext& person,
                                             const std::string& node, int ws_port,
                                             const std::string& words, const std::string& name,
                                             const PrepareStep& prepare = nullptr);
// RecoverPerson with a preparation step always (`prepare`, or one that does nothing).
base::Result<vsync::PersonSet> RecoverPersonOverLocked(reconcile::PersonContext& person,
                                                       const std::string& node, int ws_port,
                                                       const std::string& words,
                                                       const std::string& name,
                                                       const PrepareStep& prepare);

struct PhraseCheck {
  bool mine = false;    // a root of what the words recover is one of this device's person
  bool legacy = false;  // what they recover is a first-version blob
  int vaults = 0;       // live vault entries of what they recover
  std::vector<DeviceCoverage> devices;  // newest part first; empty unless this device has a set
};
base::Result<PhraseCheck> CheckRecoveryPhrase(reconcile::PersonContext& person,
                                              const std::string& node, int ws_port,
                                              const std::string& words);

// Moves "user.json", "device.json" and "person.json" of `dir` (those that exist) into a new
// subfolder "recovered-YYYYMMDD-HHMMSS" (UTC, mode 0700); its path. "setting %s aside: %w" for
// a file that would not move; those moved before stay moved.
base::Result<std::string> SetAsidePerson(const std::string& dir);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_RECOVERING_H_
