// The organisation that claims an open vault, as this person reaches it when they own or
// administer that organisation: the organisation layer finds it (and a vault without that layer,
// or without such a claim, has none), and the vault's deletion asks it what it may do.
//
//   deletion.SetRealmFinder([](reconcile::Coordinator& v) { return FindManagedRealm(v); });
//
// Thread safety: a finder is called from any thread; what it returns is used by one caller.
#ifndef TAVRY_SYNCROUND_VAULT_REALM_H_
#define TAVRY_SYNCROUND_VAULT_REALM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::syncround {

class VaultRealm {
 public:
  virtual ~VaultRealm() = default;

  // Whether this person holds the organisation's key (an owner), else an admin of it.
  virtual bool Owner() const = 0;
  // Whether the organisation can delete the vault now: its people document read, its register
  // listing the vault (32 hex digits) not yet deleted, and a destroy key for every bucket.
  virtual bool CanDelete(std::string_view vault_hex) = 0;
  // Deletes the vault's buckets with the organisation's keys, the home bucket last, and marks
  // the vault deleted in the register.
  virtual base::Result<void> DeleteVault(std::string_view vault_hex, bool files, int64_t at) = 0;
  // Marks the vault deleted at `at` (Unix ms) in the register, when it lists it undeleted.
  virtual base::Result<void> MarkDeleted(std::string_view vault_hex, int64_t at) = 0;
};

// The organisation of the vault that this person manages; null when there is none.
using VaultRealmFinder = std::function<std::unique_ptr<VaultRealm>(reconcile::Coordinator&)>;

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_VAULT_REALM_H_
