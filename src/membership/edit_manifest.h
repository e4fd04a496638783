// Editing a membership document through its rights reading: the edit changes a
// rights::Membership (adoption, confirmation, the bucket binding, rules and groups), and what it
// changed is written back through the scope manifest's writers, which keep every record's keys,
// certificates and times once written.
//
//   auto changed = EditMembership(doc, [&](rights::Membership& m) -> base::Result<bool> {
//     return AdoptMembership(m, inputs);
//   });
//
// Written back: founder, scope id and key generation; new member records whole, and of listed
// ones role, colour, provisional mark, origin and a first certificate; new devices whole, and of
// listed ones platform, a signed box key and a raised honours level; new folder rules, groups and
// group memberships, and signed retirements of listed ones; a bucket-admin key for a new
// generation. Removals and revocations are not: they are signed by their own writers.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_MEMBERSHIP_EDIT_MANIFEST_H_
#define TAVRY_MEMBERSHIP_EDIT_MANIFEST_H_

#include "absl/functional/function_ref.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "membership/reading_cache.h"
#include "membership/rights/records.h"

namespace tavry::membership {

// Writes what `after` records beyond `before` (both readings of `doc`); whether anything was
// written. On an error the document may hold part of the edit: drop it.
base::Result<bool> WriteMembership(crdt::Doc& doc, const rights::Membership& before,
                                   const rights::Membership& after);

using MembershipEdit = absl::FunctionRef<base::Result<bool>(rights::Membership&)>;

// Reads `doc`, runs `edit` on a copy of the reading and, when it reports a change, writes the
// change back. An edit's error is returned with nothing written; no change writes nothing. The
// reading comes from `readings` while the document's heads are those it was taken at.
base::Result<bool> EditMembership(crdt::Doc& doc, MembershipEdit edit, ReadingCache& readings);
// The same with a reading of its own.
base::Result<bool> EditMembership(crdt::Doc& doc, MembershipEdit edit);
// Whether `edit` finds something to write in `doc`, run on a copy of its reading; `doc` is left
// as it is, so that a shared copy decides an edit before a fresh one is loaded to write in. The
// edit's error.
base::Result<bool> EditWrites(const crdt::Doc& doc, MembershipEdit edit, ReadingCache& readings);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_EDIT_MANIFEST_H_
