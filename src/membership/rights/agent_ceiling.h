// Agent ceilings: per-folder limits on what AI agents may do, whatever their grant gives them.
// A ceiling is a signed rule about "agents" in the home membership document; it holds for its
// folder and everything below until a folder further in sets one of its own that counts.
//
//   std::string c = AgentCeilingAlong(table, chain.steps);   // "owner": no ceiling applies
//   if (c.empty()) ...;                                       // agents are kept out
//
// A ceiling as the operations read it is a role name: "owner" where none applies (it lowers
// nothing), "" where agents are kept out, else "reader" or "commenter".
//
// Whose ceiling counts is judged at its own folder: a certified setter who manages the folder
// (reads there as admin or above) or holds the vault's key. Every verified ceiling of a folder
// is weighed, so a newer one signed by somebody who does not count never hides an older one that
// does; a retirement counts only when its signer counts there too.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_AGENT_CEILING_H_
#define TAVRY_MEMBERSHIP_RIGHTS_AGENT_CEILING_H_

#include <string>
#include <vector>

#include "membership/rights/rights.h"

namespace tavry::membership::rights {

// The ceiling a rule stands for: "" when it keeps agents out, else its role.
std::string CeilingOf(const FolderRule& rule);

// Whether `member` counts as a ceiling's setter (or retirer) at a folder whose rights are `here`.
bool CountsForCeilings(const RuleTable& table, const FolderRights& here, const std::string& member);

// The ceiling that decides at the last folder of `chain` by that folder's own rules: of those in
// force whose setter counts there, the latest (at the same time the lower ceiling). Null when
// none does, or the chain is empty. Points into `table`.
const FolderRule* CeilingSetAtEnd(const RuleTable& table, const std::vector<FolderStep>& chain);

// The ceiling along the chain (top-level folder first), walked from the folder itself outward:
// the first folder whose ceilings hold one that counts decides; "owner" when none does. A table
// without ceilings answers without computing any rights.
std::string AgentCeilingAlong(const RuleTable& table, const std::vector<FolderStep>& chain);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_AGENT_CEILING_H_
