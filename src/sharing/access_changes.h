// Changing who has a note or folder from its access list: each row handed back with the access
// it should have becomes folder rules for people and groups, roles in and removals from shares,
// cancelled invitations and new shares of the note, each told in a sentence for the user. A
// preview only gathers the sentences. Afterwards the folder's shares are brought in line with
// its readers and its keys changed where its rules now call for it.
//
//   AccessChanges changes(vault);
//   AccessApplied shown = changes.ApplyAccess("hr", true, {{.id = ann, .read = true}}, true);
//   AccessApplied done = changes.ApplyAccess("hr", true, {{.id = ann, .read = true}}, false);
//
// Thread safety: any thread; every write goes through the operation it calls, each with its own
// door. Two runs on one item at once interleave step by step.
#ifndef TAVRY_SHARING_ACCESS_CHANGES_H_
#define TAVRY_SHARING_ACCESS_CHANGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

struct AccessView;
struct AccessRow;

inline constexpr char kOnlyManagersChangeAccess[] =
    "only an owner or an admin of this vault can invite people to it, and not to a role above "
    "their own";

// The wanted state of one row of the access view.
struct AccessChange {
  std::string id;
  bool read = false, comment = false, write = false, manage = false;

  // "admin", "writer", "commenter" or "reader" by the highest flag set; "" for none.
  std::string WantedRole() const;
};

struct AccessOutcome {
  std::vector<std::string> steps;
  bool applied = false;  // a change to the folder's keys was carried out
};
void WriteJson(base::JsonWriter& w, const AccessOutcome& o);

// The outcome and how the run ended: a failure keeps the sentences gathered until then.
struct AccessApplied {
  AccessOutcome outcome;
  base::Result<void> status;
};

class AccessChanges {
 public:
  // REQUIRES: `vault` has the person, the home rights, the scope registry, the shared scopes and
  // the scope folders attached, and outlives this value.
  explicit AccessChanges(reconcile::Coordinator& vault) : vault_(vault) {}

  // Applies `changes` in order to the note or folder at `path`; `preview` gathers the sentences
  // and changes nothing. Outside a preview it refuses (kOnlyManagersChangeAccess) unless this
  // person manages the item, and any role not among those the view offers. Errors: the view's,
  // the home document's, "nobody here is %s", "%s cannot be changed here: %s", "%s: %s", those
  // of the operations called, "the rules are recorded, but this folder's keys could not be
  // changed to match: %w". Nothing applied before a failure is rolled back.
  AccessApplied ApplyAccess(std::string_view path, bool folder,
                            const std::vector<AccessChange>& changes, bool preview) const;
  // Ends every share of this vault's own that carries the item itself (a share through a folder
  // above is changed there): nothing to stop is no error; otherwise "only somebody who manages
  // who has this can stop sharing it" unless this person manages it. The view's error, the
  // first revocation's; shares revoked before it stay revoked.
  base::Result<void> StopSharing(std::string_view path, bool folder) const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_ACCESS_CHANGES_H_
