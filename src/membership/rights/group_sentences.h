// What a group change will do, in plain English: who joins or leaves, what each of them will
// newly read, edit or manage, what they will no longer read, and which folders get new keys.
// Every sentence comes from two folder plans, the one before the change and the one after it;
// only each folder's readers and their roles are read.
//
//   JoinSentence("Ann", "Editors", ann, before, after);
//   // "Ann joins Editors: they can edit Plans and read Archive; they no longer read Minutes."
//
// All are pure functions of their arguments.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_GROUP_SENTENCES_H_
#define TAVRY_MEMBERSHIP_RIGHTS_GROUP_SENTENCES_H_

#include <string>
#include <string_view>
#include <vector>

#include "absl/functional/function_ref.h"
#include "membership/rights/folder_plan.h"

namespace tavry::membership::rights {

// Folder paths where a person's standing changes, each by path.
struct PersonChange {
  std::vector<std::string> gained, lost, changed;
};

// Over the folders of `after` only: a role gained, lost, or changed to another.
PersonChange PersonDelta(const FolderPlan& before, const std::string& person,
                         const FolderPlan& after);
std::string JoinSentence(const std::string& name, const std::string& group,
                         const std::string& person, const FolderPlan& before,
                         const FolderPlan& after);
std::string LeaveSentence(const std::string& name, const std::string& group,
                          const std::string& person, const FolderPlan& before,
                          const FolderPlan& after);
// Empty when nothing changes for the person.
std::string ChangeSentence(const std::string& name, const FolderPlan& before,
                           const FolderPlan& after, const std::string& person);
// "can manage A and B and read C": the folders' names under the verb of the person's role there
// in `after`, verbs in the order manage, edit, read.
std::string ByRole(const FolderPlan& after, const std::vector<std::string>& paths,
                   const std::string& person);
// "manage" from admin up, "read" for reader and commenter, "edit" for everything else.
std::string_view CanVerb(std::string_view role);
// "", "A", "A and B", "A, B and C".
std::string ListOf(const std::vector<std::string>& texts);
// The last path element.
std::string_view FolderName(std::string_view path);

enum class GroupChangeKind { kNone, kCreate, kRename, kDelete };

struct GroupStepInputs {
  GroupChangeKind kind = GroupChangeKind::kNone;
  std::string old_name, new_name;
  std::vector<std::string> joining, leaving, current;  // person keys, ascending
  const FolderPlan* before = nullptr;                  // REQUIRES: set
  const FolderPlan* after = nullptr;                   // REQUIRES: set
  // For a deletion: the live folders where the group has a rule.
  std::vector<std::string> rule_paths;
};

// The steps of a group change in their order: the head (delete, create or rename), each joining
// person, each leaving person, for a deletion each member's change, and the folders narrowed.
std::vector<std::string> GroupSteps(const GroupStepInputs& in,
                                    absl::FunctionRef<std::string(const std::string&)> name_of);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_GROUP_SENTENCES_H_
