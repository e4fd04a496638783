// This vault in the person set: this device's record, saying which vault device it uses here,
// and the vault's entry, which carries what another of the person's devices needs to open the
// vault (its node, its keys, its founder). Both are recorded once the vault's membership was
// adopted and the entry is refreshed before each of the vault's publications.
//
//   if (PersonVault* pv = PersonVault::Of(vault)) AdoptPerson(*pv);   // after the membership
//   RefreshPersonEverywhere(person, dir);   // every open vault of the folder, in this task
//
// A vault without a person or without an identity records nothing. An entry is recorded only
// while this device may offer the vault and knows its founder; until then only the device is.
//
// Thread safety: any task of the vault; the person lock is held only inside UpdatePersonSet.
#ifndef TAVRY_IDENTITY_VAULT_IN_PERSON_SET_H_
#define TAVRY_IDENTITY_VAULT_IN_PERSON_SET_H_

#include <optional>
#include <string>
#include <vector>

#include "identity/person_vault.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// Platform of every record this build writes.
inline constexpr char kPersonPlatform[] = "linux";

// This device's record as the set holds it; else (also when the set cannot be read) a new one
// from the person-level keys and the device label, its times zero.
vsync::PersonDevice SelfPersonDevice(PersonVault& pv);

// This vault's entry; nothing while this device may not offer the vault or knows no founder
// to hand on.
std::optional<vsync::VaultEntry> VaultEntryOf(PersonVault& pv);

// The scope keys this device holds for the vault (the home keys under the vault's id), each
// with the founder pinned for its scope, in no fixed order.
std::vector<vsync::ScopeKeysWire> HeldScopesWire(PersonVault& pv);

// Records this device and this vault (logging "[person] updating this device's record of its
// vaults: %v" on failure, and publishing nothing then), lets the vault take up the set's
// devices and revocations, and publishes: everywhere when the set was saved, else this vault's
// share and the recovery parts.
void AdoptPerson(PersonVault& pv);

// Puts this vault's entry into the set; whether it was saved. A failure is logged ("[person]
// refreshing this vault's entry: %v") and gives false.
bool RefreshVaultEntry(PersonVault& pv);

// This vault's share of a publication once its entry changed: the recovery parts, the mailbox
// and the live peers. Nothing once the vault is closing, without a person or without a change.
void PublishPerson(PersonVault& pv);

// RefreshVaultEntry of every open vault of `dir`, in turn, in the caller's task.
void RefreshPersonEverywhere(reconcile::PersonContext& person, const std::string& dir);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_VAULT_IN_PERSON_SET_H_
