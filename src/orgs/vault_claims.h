// An owner's device keeps the claims of the organisation's vaults, as the people document's
// register records them, signed under the organisation's current generation, so that a vault's
// claim names a generation the organisation's chain holds.
//
//   SignVaultClaims(owner, doc.doc);   // after each owner's settling of the people
//
// Thread safety: any thread; no lock is held.
#ifndef TAVRY_ORGS_VAULT_CLAIMS_H_
#define TAVRY_ORGS_VAULT_CLAIMS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "orgs/realm_manager.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

// The id of `vault`, registered under `key`, when its claim is to be signed under `gen`: a vault
// of the register that is neither removed nor deleted, with a claim missing or of another
// generation, and a key of 32 hexadecimal digits.
std::optional<vsync::VaultID> ClaimDue(std::string_view key, const vsync::RealmVaultEntry& vault,
                                       uint32_t gen);

// Signs under `realm` the claim of every vault of `doc` due, stopping at the first the generation
// cannot claim (it holds no certificate from the root); whether any claim changed.
bool ResignClaims(vsync::RealmDoc& doc, const vsync::Realm& realm);

// Re-signs through EditDoc the claim of every vault due, when `doc` (the document as last read)
// has one, stopping at the first this generation cannot claim. Failures are only logged; nothing
// for a manager that is not an owner's, nor at generation 0.
void SignVaultClaims(const RealmManager& m, const vsync::RealmDoc& doc);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_VAULT_CLAIMS_H_
