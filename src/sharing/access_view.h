// Who reaches one note or folder of an open vault and with which rights, and who else could be
// given access: the vault's members, the people on its roster, its groups, and the people and open
// invitations of every scope through which the item, or a folder above it, is shared. Each row
// tells what that person or group can do, where it comes from and, when this person cannot change
// it here, why. The view also tells whether this person may manage access to the item, the roles
// they may hand out, the roles a share link may carry, the scope new shares go into and, for a
// folder, the key change its rules call for. It writes nothing.
//
//   VaultAccess access(permissions);
//   TAVRY_ASSIGN_OR_RETURN(AccessView view, access.Access("Projects/plan.md", false));
//
// Thread safety: every method may be called from any thread while the vault is open.
#ifndef TAVRY_SHARING_ACCESS_VIEW_H_
#define TAVRY_SHARING_ACCESS_VIEW_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "membership/rights/rights.h"
#include "membership/vault/folder_permissions.h"
#include "vsync/ids/ids.h"

namespace tavry::sharing {

inline constexpr std::string_view kOwnAccessWhy =
    "You cannot change your own access; another administrator can.";
inline constexpr std::string_view kKeyHolderWhy =
    "Owners hold the vault's key and read everything in it. Their role is set in Vault properties.";
inline constexpr char kFolderSetsWhy[] =
    "Set on the folder {}. A note has no permissions of its own.";
inline constexpr std::string_view kVaultSetsWhy =
    "Set for the vault as a whole, in Vault properties. A note has no permissions of its own: set "
    "them on its folder.";
inline constexpr char kSharedThroughWhy[] = "Shared through the folder {}; change it there.";
inline constexpr std::string_view kNotYourShareWhy = "You do not manage this share.";
inline constexpr std::string_view kInvitationWhy =
    "An invitation's role is fixed when it is made; cancel it and invite again to change it.";

inline constexpr std::string_view kMemberRow = "member";
inline constexpr std::string_view kRosterRow = "roster";
inline constexpr std::string_view kGroupRow = "group";
inline constexpr std::string_view kGuestRow = "guest";
inline constexpr std::string_view kInviteRow = "invite";

// One person, group or invitation. Fields that do not apply to a row's kind stay empty, false or 0.
struct AccessRow {
  // Members: the person id; roster: the roster person's id; groups: the group id; guests: the
  // member id in the scope; invitations: the link id.
  std::string id{};
  std::string name{};       // the name others gave
  std::string self_name{};  // the name the person gave themself
  std::string fingerprint{};
  std::string color{};
  bool self = false;
  bool read = false, comment = false, write = false, manage = false;
  std::string role{};  // empty when the row does not read
  std::string kind{};  // one of the k...Row kinds above
  std::string via{};   // the name of the group through which the person reads
  // Groups: the display names of the group's people, sorted; absent on every other kind.
  std::optional<std::vector<std::string>> people{};
  std::string scope{};               // the hex id of the scope the row belongs to
  std::string link{};                // invitations: the link id
  int64_t created = 0, expires = 0;  // Unix ms
  std::string from{};                // where the standing comes from
  bool locked = false;
  bool role_fixed = false;
  std::string why{};  // why the row is locked or its role fixed
};

struct AccessView {
  std::string path{};
  bool folder = false;
  std::vector<AccessRow> rows{};
  bool may_manage = false;
  std::vector<std::string> roles{};       // the roles this person may hand out, in ladder order
  std::vector<std::string> link_roles{};  // the roles a share link for the item may carry
  std::string scope{};                    // where new shares of the item go; empty for none
  std::string pending{};                  // folders: the plan's reason sentence for the folder
};

// The page's forms: keys as the page reads them, lists always arrays, `people` null except on
// group rows.
void WriteJson(base::JsonWriter& w, const AccessRow& r);
void WriteJson(base::JsonWriter& w, const AccessView& v);

// One share reaching an item: the scope, and the ancestor folder through which it does (empty when
// the item itself is shared).
struct ShareOf {
  vsync::ScopeID scope{};
  std::string from;
  friend bool operator==(const ShareOf&, const ShareOf&) = default;
};

// Fills the row's rights: none when it does not read; else the role (an empty one counts as
// "writer"), comment above "reader", write above "commenter", manage from "admin" up.
void SetRights(AccessRow& row, bool reads, std::string_view role);

// Locks a note row that its folder decides, with the folder's sentence; `folder` "" is the vault
// as a whole.
void FolderSetsIt(AccessRow& row, std::string_view folder);

struct GroupStanding {
  bool reads = false;
  std::string role;
  std::string from;
};
// Whether the group reads at the folder the rights are of: by its own standing there, else (when
// no rule names it) when every one of its people reads, with the lowest of their roles. A group
// without people and without a standing of its own does not read.
GroupStanding GroupStandingIn(const membership::rights::FolderRights& rights,
                              const std::string& group, const std::map<std::string, int>& people);

// The entries of `roles` a share link may carry, in their order: never "admin" or above.
std::vector<std::string> LinkRolesFor(const std::vector<std::string>& roles);

// Sorts stably: self first, then groups, people and invitations, the stronger rights first; then
// by name in lower case (else the self name, else the fingerprint), then by id.
void SortAccessRows(std::vector<AccessRow>& rows);

class VaultAccess {
 public:
  // REQUIRES: `permissions` outlives the value.
  explicit VaultAccess(membership::VaultPermissions& permissions) : p_(permissions) {}

  // The view of the note (`folder` false) or folder at `path`; "" as a folder is the vault as a
  // whole. Errors: the home document's load error, "no such note: %s", "no such folder in this
  // vault".
  base::Result<AccessView> Access(std::string_view path, bool folder);

  // The shares reaching the item, each scope once: the item's own first (the folder's grants, or
  // the scopes carrying the note directly and holding no folder), then those of each folder
  // above, nearest first.
  // `note` is ignored for a folder.
  std::vector<ShareOf> SharesOf(std::string_view path, bool folder, const vsync::NoteID& note);
  // The scopes of the item's own shares, in that order.
  std::vector<vsync::ScopeID> OwnScopesOf(std::string_view path, bool folder,
                                          const vsync::NoteID& note);

  // The roles this person may hand out sharing the note, in ladder order, when they may share it:
  // a home document with a founder, and this person's role at the note (the folder rights of
  // `at`, their certified home record) writer or above. The roles stop at that role and never
  // pass "admin". Empty: they may not share it.
  std::vector<std::string> MayShareNote(const membership::HomeRights::Reading& home,
                                        const membership::rights::FolderRights& at);

 private:
  membership::VaultPermissions& p_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_ACCESS_VIEW_H_
