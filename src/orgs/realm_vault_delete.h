// Deleting an organisation's vault through its register, by an owner or admin of the
// organisation, from any device and without opening the vault: each bucket the register names
// goes with the key a device of the vault granted for it there (DestroyKeysFor), the home bucket
// last and only once every other went, each leaving a notice the vault's other devices verify
// through the key's certificate; then the register marks the vault deleted.
//
//   TAVRY_ASSIGN_OR_RETURN(int64_t at, DeleteRealmVault(person, dir, "acme", vault_hex, files));
//
// Thread safety: any thread; node requests one after another, each on a connection of its own.
#ifndef TAVRY_ORGS_REALM_VAULT_DELETE_H_
#define TAVRY_ORGS_REALM_VAULT_DELETE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr char kNotDeletableFromHereYet[] =
    "this vault cannot be deleted from here yet: open it on a device of one of its owners once, "
    "or delete it there";

// Deletes the register's vault `vault_hex` at `at` (Unix ms), `files` telling its devices to
// remove its notes too. Success at once when the register lacks the vault or marks it deleted;
// kNotDeletableFromHereYet without a granted key of this manager for every bucket; the failed
// buckets under "deleting the vault at its node: ", the register then left as it was; the
// people document's read and write errors.
base::Result<void> DeleteRealmVaultAs(std::string_view vault_hex, bool files, int64_t at,
                                      const RealmManager& manager);

// DeleteRealmVaultAs now as the manager of `org` for the person of `dir`; the deletion time.
// The manager's errors unchanged.
base::Result<int64_t> DeleteRealmVault(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, std::string_view vault_hex,
                                       bool files);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_VAULT_DELETE_H_
