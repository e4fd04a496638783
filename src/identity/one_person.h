// One person across identities: every live member identity of this person in a scope declares,
// in the scope's profiles document, that it is the same as each other one ("same-as:" self
// fields, each signed by the declaring identity), so that other devices and members read the
// identities as one person.
//
//   PublishMerges(vault);   // when the vault opens and whenever the identity's roots changed
//
// A declaration already holding the expected value is left alone, so a second run commits
// nothing; a scope where this person has fewer than two live identities is not touched.
//
// Thread safety: any task of the vault; documents go through the store's own loads and commits.
#ifndef TAVRY_IDENTITY_ONE_PERSON_H_
#define TAVRY_IDENTITY_ONE_PERSON_H_

#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

// Publishes the declarations in the home scope and in every scope the keyring holds; each
// scope's error is logged ("[identity] telling scope %x that this device's identities are one
// person: %v") and the next scope tried. Nothing without an identity or other roots.
void PublishMerges(reconcile::Coordinator& vault);

// The declarations in one scope; the membership document's load error, or the edit's.
base::Result<void> PublishMerge(reconcile::Coordinator& vault, const vsync::ScopeID& scope);

// Writes into `profiles` every missing "same-as" declaration between `candidates` (each signed
// by the declaring user's key for `scope_hex`, stamped `now`); whether any was written.
base::Result<bool> DeclareSameAs(crdt::Doc& profiles, std::span<const vident::User> candidates,
                                 const std::string& scope_hex, int64_t now);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_ONE_PERSON_H_
