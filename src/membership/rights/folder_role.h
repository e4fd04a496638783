// What the change authority asks of folder rules: a member's role at a note's folder, and
// whether the rules let the member write the note. A third answer stands beside yes and no:
// with rules in force and a folder that cannot be placed, the rules cannot decide, and the
// authority holds the change rather than judge it as if the note lay at the root.
//
//   WriteAnswer w = FolderAllowsWrite(table, author_hex, [&] { return NoteChainOf(note); });
//   if (w == WriteAnswer::kUndecided) ...;   // hold the change
#ifndef TAVRY_MEMBERSHIP_RIGHTS_FOLDER_ROLE_H_
#define TAVRY_MEMBERSHIP_RIGHTS_FOLDER_ROLE_H_

#include <optional>
#include <string>

#include "absl/functional/function_ref.h"
#include "membership/rights/chain.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

enum class FolderAnswer {
  kNoRulesApply,  // no rules in the vault, or the note lies in no folder
  kUndecided,     // rules exist but the note's folder chain is broken
  kNoRole,        // rules apply and give the member no role
  kRole,          // rules apply and give `role`
};

struct FolderRole {
  FolderAnswer answer = FolderAnswer::kNoRulesApply;
  std::string role;  // set for kRole; "writer" where the rights hold an empty role
};

enum class WriteAnswer { kYes, kNo, kUndecided };

// The note's folder chain, or nothing when the note has no record or no folder. Called only when
// the table holds rules, so a vault without rules never looks up the note.
using NoteChain = absl::FunctionRef<std::optional<Chain>()>;

// A member who is not counting, or whose person holds more than one counting member key, gets
// no role.
FolderRole FolderRoleOf(const RuleTable& table, const std::string& member_hex, NoteChain chain);

// Yes when no folder rules apply; no unless a writing role was found; undecided as above.
WriteAnswer FolderAllowsWrite(const RuleTable& table, const std::string& member_hex,
                              NoteChain chain);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_FOLDER_ROLE_H_
