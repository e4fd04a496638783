// The vault's folder plan: for every registered folder, who reads it beside who reads the folder
// above, and the steps that make the keys follow the rules. A folder fewer people may read than
// its parent needs a scope of its own ("narrow"); a folder people outside its parent's audience
// may read needs a scope beneath its parent's ("share"). Planning writes nothing.
//
//   FolderPlan plan = PlanWith(table, registry_snapshot, founded);
//   for (const FolderAction& a : plan.actions) ...;   // "narrow" or "share"
//
// Every folder's rights are worked out once, from its parent's, so a plan costs one rights step
// per folder.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_FOLDER_PLAN_H_
#define TAVRY_MEMBERSHIP_RIGHTS_FOLDER_PLAN_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "membership/rights/chain.h"
#include "membership/rights/rights.h"

namespace tavry::membership::rights {

inline constexpr std::string_view kNarrow = "narrow";
inline constexpr std::string_view kShare = "share";
inline constexpr std::string_view kNarrowWhy =
    "fewer people may read this folder than the one above it, so its notes move into a scope of "
    "their own. Anybody who already had them keeps what they fetched.";
inline constexpr std::string_view kShareWhy =
    "this folder is readable by people the folder above is not, so it gets a scope of its own "
    "beneath that folder's.";

// The readers of one folder next to those of the folder above it. Person keys ascending; each
// reader's role and deciding folder stand beside them at the same place, so that a plan of many
// folders holds each key once per list.
struct FolderAudience {
  std::string folder;  // 32 lower-case hex digits
  std::string path;
  std::vector<std::string> readers;
  std::vector<std::string> roles;  // roles[i]: the role of readers[i] here
  std::vector<std::string> from;   // from[i]: the path whose rule decided readers[i]; "" membership
  std::vector<std::string> allowed;      // read here, not above
  std::vector<std::string> denied;       // read above, not here
  std::vector<std::string> denied_from;  // denied_from[i]: the path that decided denied[i]
  bool same_as_parent = false;           // the same readers; roles may differ
  bool widens = false;
  bool narrows = false;

  // The person's role here; null when they do not read here.
  const std::string* RoleOf(std::string_view person) const;
  // The path whose rule decided the person; null unless they read here or above.
  const std::string* FromOf(std::string_view person) const;
};

struct FolderAction {
  std::string folder, path;
  std::string kind;                  // kNarrow or kShare
  std::string under;                 // for a share, the scope (hex) the new scope goes beneath
  std::vector<std::string> members;  // narrow: every reader; share: the readers allowed beyond
  std::string why;
};

struct FolderPlan {
  std::vector<FolderAudience> folders;  // parents before children
  std::vector<FolderAction> actions;
};

// The page's form: "folders" and "actions", lists always present; an audience's "roles" and
// "from" are objects by person key, its "allowed" and "denied" null when empty.
void WriteJson(base::JsonWriter& w, const FolderAudience& a);
void WriteJson(base::JsonWriter& w, const FolderAction& a);
void WriteJson(base::JsonWriter& w, const FolderPlan& p);

// What a plan asks of the scopes this person founded.
class FoundedScopes {
 public:
  virtual ~FoundedScopes() = default;
  // Whether such a scope already carries the folder with exactly its readers.
  virtual bool AlreadyScoped(const FolderAudience& audience) const = 0;
  // The scope (hex) carrying the nearest folder at or above `path`; else the home scope.
  virtual std::string ScopeCarrying(std::string_view path) const = 0;
};

// The folder's audience from the rights coming in (`above`) and the rights `here`.
FolderAudience AudienceFrom(const std::string& hex, const std::string& path,
                            const FolderRights& above, const FolderRights& here);

// The actions, in the audiences' order: none for a folder already scoped or read as its parent
// is; a narrow whenever readers are lost, else a share beneath the scope carrying the folder
// above.
std::vector<FolderAction> PlanFor(const std::vector<FolderAudience>& audiences,
                                  const FoundedScopes& founded);

// The plan over the live registered folders with a path, by depth and then path; a folder whose
// folder part is not registered is planned from the root rights.
FolderPlan PlanWith(const RuleTable& table, const FolderMap& registry,
                    const FoundedScopes& founded);

// The folder part of a path: everything before its last "/", or "".
std::string_view FolderPart(std::string_view path);
// The number of "/" in a path.
int DepthOf(std::string_view path);
// Fewer "/" first, then byte order: every folder after the folders above it.
bool ShallowerFirst(std::string_view a, std::string_view b);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_FOLDER_PLAN_H_
