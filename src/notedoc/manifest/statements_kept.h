// The part of the vandalism check over signed statements stored under keys that do not name
// their signer: folder rules (person, group and agent), groups and group memberships. Such an
// entry can be written over in place by anyone who writes the document, so a statement a member
// signed must stay, or give way only to one a member of standing signed in its place.
//
//   if (std::string what = StatementsVandalized(before_side, after_side, scope_hex); !what.empty())
//     refuse("the change takes away " + what);
//
// A statement of before is kept when after holds a copy under the same key with the same signed
// fields and signature. Otherwise it is protected when it verifies under its signer's key, the
// signer is active and their chain stands in before; it then needs a copy in after, under the same
// key, that verifies under a certified active member's key whose role ranks at least the lower of
// the first signer's and an administrator's. Retirements are not compared: they are signed on
// their own and the rights readers judge them.
//
// Thread safety: none; it reads the two documents it is handed and changes neither.
#ifndef TAVRY_NOTEDOC_MANIFEST_STATEMENTS_KEPT_H_
#define TAVRY_NOTEDOC_MANIFEST_STATEMENTS_KEPT_H_

#include <string>

#include "notedoc/manifest/vandalism_side.h"

namespace tavry::notedoc {

// "the rule for <member> at folder <folder>", "the group rule for <group> at folder <folder>",
// "the agent ceiling at folder <folder>", "group <id>" or "the membership of <person> in group
// <group>" for the first statement of before, in key order, that after takes away; empty when
// none.
std::string StatementsVandalized(VandalismSide& before, VandalismSide& after,
                                 const std::string& scope_hex);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_STATEMENTS_KEPT_H_
