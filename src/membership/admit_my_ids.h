// A person's other identities in a vault admitted by the one that may: after a recovery or a
// merge of roots, one person holds several user ids, and those recorded without a certificate
// would hold no rights until someone vouched for them.
//
//   changed |= AdmitMyIDs(doc, users, pinned_founder);
//
// Only records with no certificate at all are admitted: a certificate is written once, so a
// record whose certificate does not verify stays as it is.
#ifndef TAVRY_MEMBERSHIP_ADMIT_MY_IDS_H_
#define TAVRY_MEMBERSHIP_ADMIT_MY_IDS_H_

#include <span>

#include "membership/rights/records.h"
#include "vident/identity.h"

namespace tavry::membership {

// Gives each of `users` (this person in the vault, one per root) that is an active, own and
// uncertified member record a signed admission: the founder's own identity admits itself as
// "owner"; any other keeps its recorded role and is signed by another of `users` who passes the
// signer test at a rank at least that role's. Repeats while one admission makes another
// possible. Certificates are checked from `pinned` when it is 32 bytes, else from the document's
// founder. Whether any record changed.
bool AdmitMyIDs(rights::Membership& doc, std::span<const vident::User* const> users,
                const rights::Bytes& pinned);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_ADMIT_MY_IDS_H_
