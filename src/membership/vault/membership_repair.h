// The doctor's membership repair: device revocations and member removals recorded in the vault's
// membership documents whose signatures do not verify are signed again, unchanged, where this
// device's person is the one who recorded them. Every device reads an unverified statement as
// never made, so the revoked device as still allowed and the removed member as still in; signing
// the statement again makes it stand everywhere once the change syncs.
//
//   std::vector<reconcile::RepairFailure> failures = RepairMembership(vault);
//   // after the person confirmed a statement that names nobody on the page:
//   TAVRY_RETURN_IF_ERROR(ConfirmMembershipStatement(vault, "", "revocation", device_hex));
//
// A statement that records no signer is never signed by the bulk repair: whoever may write the
// membership document can record one, and signing it unseen would lend this person's authority to
// it. It is reported instead, and signed only through ConfirmMembershipStatement.
//
// Thread safety: any thread while the vault is open; the edits take the store's own locks.
#ifndef TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_REPAIR_H_
#define TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_REPAIR_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/vault_check.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline const base::Error ErrNoIdentityToSign = base::Error::New(
    "this device has no identity in this vault, so it cannot sign a membership statement");

// An id as the doctor's texts show it: one longer than 7 characters as its first 4 characters, a
// blank and the next 4 ("abcd efgh"); a shorter one whole.
std::string ShortID(std::string_view id);

// Why a statement is not believed, in the interface language, from its recorded signer (hex, may
// be empty) and signature bytes: signed by the signer (or "nobody") with a signature that does not
// verify, or carrying no signature at all.
std::string SignatureClause(std::string_view signer, base::ByteSpan sig);

// A reader's explanation of a re-signing's failure, in the interface language: an unknown
// founder, another signer and a statement this person may not make are explained (also when
// wrapped); any other error is its own text.
std::string ExplainMembershipFailure(const base::Error& err);

// Walks the home membership document, then that of every shared scope whose keys this device
// holds (a document that does not load is skipped), and signs again each unverified revocation and
// removal that records this person as its signer. One failure per statement that could not be
// signed, or that records no signer; a single failure, with nothing attempted, when this device
// has no identity in the vault. Every failure has an empty path.
std::vector<reconcile::RepairFailure> RepairMembership(reconcile::Coordinator& vault);

// Signs one unverified statement as this person's, after the person confirmed it: `kind` is
// "revocation" (`id` a device id) or "removal" (`id` a member id), in the membership document of
// the scope `scope_hex` names (empty, or the vault's own id, for the home one). A statement that
// verifies already, or that the document does not record, changes nothing. Errors:
// ErrNoIdentityToSign, an unknown kind or scope, and the re-signing's, explained.
base::Result<void> ConfirmMembershipStatement(reconcile::Coordinator& vault,
                                              std::string_view scope_hex, std::string_view kind,
                                              std::string_view id);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_MEMBERSHIP_REPAIR_H_
