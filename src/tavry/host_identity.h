// What the vault host reads of the person's records in the identity folder (the folder of the
// settings file): whether this device holds a person, the person's vault entries, whether a
// recovery phrase exists, and putting a vault folder back from an entry. The person set itself is
// kept by the identity code; until that exists on this device, FolderIdentity answers from the
// identity file alone and holds no vault entries.
//
//   auto id = MakeFolderIdentity();
//   if (!id->HasPerson()) ...   // the first-run answer
//
// Thread safety: implementations may be called from any thread.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_H_
#define TAVRY_TAVRY_HOST_IDENTITY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/ids/ids.h"

namespace tavry {

// One vault of the person's set, as far as the host needs it.
struct PersonVault {
  vsync::VaultID vault_id{};
  std::string name;
  int64_t forgotten_at = 0, deleted_at = 0;  // Unix ms; 0 for none
  bool carries_keys = false;                 // a master key, or at least one scope key set
};

class HostIdentity {
 public:
  virtual ~HostIdentity() = default;
  // The identity folder; fails when this build cannot locate a configuration folder.
  virtual base::Result<std::string> IdentityDir() = 0;
  // Whether the identity folder holds a person ("user.json" exists).
  virtual bool HasPerson() = 0;
  // The person set's vault entries, in list order; its read error.
  virtual base::Result<std::vector<PersonVault>> PersonVaults() = 0;
  // Whether the person holds a recovery phrase that is not retired.
  virtual bool HasRecoveryPhrase() = 0;
  // Puts the folder back on this device from the entry: the old key files set aside, fresh ones
  // written.
  virtual base::Result<void> ReattachVault(const std::string& folder, const PersonVault& entry) = 0;
  // The person set as the vault engine reads it (vault names); null when none is kept.
  virtual reconcile::PersonSets* Sets() = 0;
};

// The identity folder of the settings file; no person set is kept, so PersonVaults fails with
// reconcile::ErrNoPersonSet and ReattachVault refuses.
std::shared_ptr<HostIdentity> MakeFolderIdentity();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_H_
