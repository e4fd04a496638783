/*
 * Turns the changes a person makes in the access view of a note or folder into sentences and,
 * outside a preview, into operations on the vault. ApplyAccess reads the view once, and a Run
 * judges each change against it, adding a sentence and then acting. For a folder, the shares are
 * then reconciled and the keys brought in line with the recorded rules, in that order. There is no
 * rollback: the first error ends the work, and what was done before it stays. StopSharing takes a
 * separate path and revokes the scopes the place has of its own.
 */
#include "sharing/access_changes.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "base/role.h"
#include "membership/rights/rights.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "sharing/access_sentences.h"
#include "sharing/access_view.h"
#include "sharing/folder_plans.h"
#include "sharing/folder_shares.h"
#include "sharing/note_unsharing.h"
#include "sharing/person_share.h"
#include "sharing/scope_members.h"
#include "sharing/scope_removal.h"
#include "sharing/share_links.h"

namespace tavry::sharing {
namespace {

using membership::rights::FolderRights;

// Two groups of four, so "a1b2c3d4e5" becomes "a1b2 c3d4"; an id of seven characters or fewer is
// shown whole.
std::string ShortID(const std::string& id) {
  return id.size() > 7 ? id.substr(0, 4) + " " + id.substr(4, 4) : id;
}

// The name used in sentences and errors. The row's own name goes before the one the person gave,
// and the fingerprint is the last resort for rows that are not invitations.
std::string DisplayName(const AccessRow& row) {
  if (!row.name.empty()) return row.name;
  if (!row.self_name.empty()) return row.self_name;
  if (row.kind == kInviteRow) return "an unnamed invitation";
  return row.fingerprint;
}

// "Projects/Q1" gives "Projects"; a folder at the top, such as "Projects", gives the empty path.
std::string ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Whether `rights` let `id` read with exactly `role`, among the people or among the groups.
bool GivesExactly(const FolderRights& rights, bool group, const std::string& id,
                  const std::string& role) {
  const std::string* held =
      group ? membership::rights::RoleAmong(rights.group_reads, rights.group_roles, id)
            : membership::rights::RoleAmong(rights.readers, rights.roles, id);
  // Holding a higher role does not count: a writer does not have exactly "reader".
  return held != nullptr && *held == role;
}

// One run of ApplyAccess over its view: the sentences so far, and whether a change narrowed or
// widened the folder.
class Run {
 public:
  // Call Prepare first, then Change for each change, then Close when previewing a folder. A
  // preview collects the same sentences but runs no operation.
  Run(reconcile::Coordinator& vault, const AccessView& view, bool preview)
      : vault_(vault), view_(view), preview_(preview) {}

  // Rules of a folder are judged against what it would inherit; a note's shares need its id.
  base::Result<void> Prepare() {
    membership::HomeRights* home = membership::HomeRights::Of(vault_);
    if (home == nullptr) return reconcile::ErrNoMembershipYet;
    TAVRY_RETURN_IF_ERROR(home->HomeReading());
    if (view_.folder) {
      auto rights = home->FolderRightsAt(ParentOf(view_.path));
      if (!rights) return reconcile::ErrNoMembershipYet;
      // Used by Rule to tell whether a role can simply be inherited; it stays empty for a note.
      parent_ = std::move(rights->first);
    } else {
      note_ = vault_.notes().NoteIDForPath(view_.path);
      if (!note_) return base::Error::New("no such note: " + view_.path);
    }
    // The map points into the view's rows and copies nothing, so those rows must not move while
    // the run lasts.
    for (const AccessRow& row : view_.rows) rows_[row.id] = &row;
    return base::Ok();
  }

  // The order of the tests matters. A locked row refuses even a request for what it already has;
  // an unchanged role then passes with no sentence; the rank check comes after that, so leaving a
  // role alone needs no right to give it. The row shows the state before the first change, not the
  // result of earlier ones.
  base::Result<void> Change(const AccessChange& c) {
    auto found = rows_.find(c.id);
    if (found == rows_.end()) {
      return base::Error::New(fmt::format("nobody here is {}", ShortID(c.id)));
    }
    const AccessRow& row = *found->second;
    const std::string name = DisplayName(row);
    if (row.locked) {
      return base::Error::New(fmt::format("{} cannot be changed here: {}", name, row.why));
    }
    const std::string wanted = c.WantedRole();
    // A row that cannot read counts as having no role, whatever its role field says. Reader to
    // reader does nothing, and neither does no access to no access.
    if (wanted == (row.read ? row.role : std::string())) return base::Ok();
    // A fixed role can still be taken away; it just cannot be replaced by another.
    if (row.role_fixed && !wanted.empty()) {
      return base::Error::New(fmt::format("{}: {}", name, row.why));
    }
    // A guest's role is bounded by this person's rank in that share, which setting it checks.
    if (!preview_ && !wanted.empty() && row.kind != kGuestRow &&
        std::find(view_.roles.begin(), view_.roles.end(), wanted) == view_.roles.end()) {
      return base::Error::New(kOnlyManagersChangeAccess);
    }
    if (row.kind == kGroupRow) return Rule(row, true, GroupLabel(name, People(row)), wanted);
    if (row.kind == kGuestRow) return Guest(row, name, wanted);
    if (row.kind == kInviteRow) {
      return Step(fmt::format("Cancel the invitation for {}.", name),
                  [&] { return CancelShareInvite(vault_, row.scope, row.link); });
    }
    if (view_.folder) return Rule(row, false, name, wanted);
    // Prepare has made sure that note_ is set whenever the view is not a folder's. A view scope
    // that does not parse is passed on as no scope.
    return Step(
        fmt::format("Share {} with {}, who {} it.", PlaceWord(false), name, CanPhrase(wanted)),
        [&] {
          return ShareNoteWithPerson(vault_, row.id, wanted, *note_,
                                     membership::ParseScope(view_.scope));
        });
  }

  // The closing sentence of a folder's preview.
  void Close() {
    // One sentence at most. Narrowing wins over widening when a run does both, and pending work is
    // mentioned only if the run did neither.
    if (narrowed_) {
      steps_.push_back(kNarrowingCloses);
    } else if (widened_) {
      steps_.push_back(kWideningCloses);
    } else if (!view_.pending.empty()) {
      steps_.push_back(kPendingCloses + view_.pending);
    }
  }

  std::vector<std::string>& Steps() { return steps_; }

 private:
  // A row that carries no list of people counts as zero.
  static size_t People(const AccessRow& row) { return row.people ? row.people->size() : 0; }

  // Adds the sentence, then, outside a preview, runs the operation.
  template <typename Op>
  base::Result<void> Step(std::string sentence, const Op& op) {
    // The sentence goes in before the operation runs, so if that fails the last sentence names the
    // step that failed. Operations run before Step returns, which is why they may capture the
    // caller's locals by reference.
    steps_.push_back(std::move(sentence));
    if (preview_) return base::Ok();
    return op();
  }

  // A person's or a group's rule at the folder.
  base::Result<void> Rule(const AccessRow& row, bool group, const std::string& label,
                          const std::string& wanted) {
    membership::HomeRights& home = *membership::HomeRights::Of(vault_);
    membership::VaultPermissions permissions(vault_, home, home.Identity());
    const std::string& path = view_.path;
    // An empty word leaves the role unset, as when access is denied; any other word must parse
    // before a rule is written.
    auto set = [&, group](bool allow, std::string_view word) -> base::Result<void> {
      std::optional<base::Role> role;
      if (!word.empty()) {
        TAVRY_ASSIGN_OR_RETURN(role, base::ParseRole(word));
      }
      return group ? permissions.SetFolderGroupPermission(path, row.id, allow, role)
                   : permissions.SetFolderPermission(path, row.id, allow, role);
    };
    const std::string_view place = PlaceWord(true);
    if (wanted.empty()) {
      narrowed_ = true;
      return Step(fmt::format("Keep {} from {}.", place, label), [&] { return set(false, ""); });
    }
    // Going from no access to some access is what counts as widening. A move between two reading
    // roles, such as writer to reader, sets neither flag.
    if (!row.read) {
      widened_ = true;
      return Step(fmt::format("Let {} into {}: they {} it.", label, place, CanPhrase(wanted)),
                  [&] { return set(true, wanted); });
    }
    return Step(fmt::format("{} {} {}.", label, CanPhrase(wanted), place), [&] {
      // If the parent folder already gives this very role, the folder's own rule is cleared and
      // the role inherited. With "reader" above and "writer" here, asking for "reader" clears the
      // rule; with "writer" above, it has to be written out.
      if (!GivesExactly(parent_, group, row.id, wanted)) return set(true, wanted);
      return group ? permissions.ClearFolderGroupPermission(path, row.id)
                   : permissions.ClearFolderPermission(path, row.id);
    });
  }

  // A guest belongs to a share and not to the folder's rules, so both branches act on the scope
  // named by the row itself.
  base::Result<void> Guest(const AccessRow& row, const std::string& name,
                           const std::string& wanted) {
    const std::string_view place = PlaceWord(view_.folder);
    // The scope is parsed only once the operation runs, so a malformed one is an error when
    // applying but not in a preview.
    auto in_scope = [&](auto op) -> base::Result<void> {
      const std::optional<vsync::ScopeID> scope = membership::ParseScope(row.scope);
      if (!scope) return base::Error::New(fmt::format("not a scope id: {:?}", row.scope));
      return op(*scope);
    };
    if (wanted.empty()) {
      return Step(
          fmt::format("Remove {} from {}. They keep what they have already read.", name, place),
          [&] {
            return in_scope(
                [&](const vsync::ScopeID& s) { return RevokeManyFromScope(vault_, {row.id}, s); });
          });
    }
    return Step(
        fmt::format("{} {} {}.", name, CanPhrase(wanted), place), [&]() -> base::Result<void> {
          TAVRY_ASSIGN_OR_RETURN(const base::Role role, base::ParseRole(wanted));
          return in_scope(
              [&](const vsync::ScopeID& s) { return SetScopeMemberRole(vault_, row.id, role, s); });
        });
  }

  reconcile::Coordinator& vault_;
  // A reference, not a copy: the view has to outlive the run.
  const AccessView& view_;
  const bool preview_;
  FolderRights parent_;
  std::optional<vsync::NoteID> note_;
  std::map<std::string, const AccessRow*> rows_;
  std::vector<std::string> steps_;
  // Set in previews too, since Close reads them there.
  bool narrowed_ = false, widened_ = false;
};

// The folder's keys brought to what its rules call for.
base::Result<bool> ApplyPlans(reconcile::Coordinator& vault, const std::string& path,
                              std::vector<std::string>& steps) {
  // The permissions are built anew here, after the changes, so the plan is worked out from the
  // rules as now recorded.
  membership::HomeRights& home = *membership::HomeRights::Of(vault);
  TAVRY_ASSIGN_OR_RETURN(
      const membership::rights::FolderPlan plan,
      membership::VaultPermissions(vault, home, home.Identity()).FolderPermissions());
  bool applied = false;
  for (const membership::rights::FolderAction& action : plan.actions) {
    // The plan covers other folders as well; their actions are left alone. If none is for this
    // path, the result is false and no sentence is added.
    if (action.path != path) continue;
    if (auto done = FolderPlans(vault).ApplyFolderPlan(path); !done.ok()) {
      return base::Error::Wrap(
          "the rules are recorded, but this folder's keys could not be changed to match: ",
          done.error());
    }
    steps.push_back(kKeysMatch);
    applied = true;
  }
  return applied;
}

}  // namespace

// The highest box ticked wins: write and read together give "writer". With none ticked the result
// is empty, which the run takes as removing access.
std::string AccessChange::WantedRole() const {
  if (manage) return "admin";
  if (write) return "writer";
  if (comment) return "commenter";
  if (read) return "reader";
  return "";
}

void WriteJson(base::JsonWriter& w, const AccessOutcome& o) {
  w.BeginObject();
  w.Field("steps", o.steps).Field("applied", o.applied);
  w.EndObject();
}

// A preview is open to people who may not manage the place; applying is not. The sentences are
// returned on failure too, so the caller can tell how far the run got.
AccessApplied AccessChanges::ApplyAccess(std::string_view path, bool folder,
                                         const std::vector<AccessChange>& changes,
                                         bool preview) const {
  AccessApplied out;
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr) {
    out.status = reconcile::ErrNoMembershipYet;
    return out;
  }
  membership::VaultPermissions permissions(vault_, *home, home->Identity());
  base::Result<AccessView> view = VaultAccess(permissions).Access(path, folder);
  if (!view.ok()) {
    out.status = view.error();
    return out;
  }
  if (!preview && !view->may_manage) {
    out.status = base::Error::New(kOnlyManagersChangeAccess);
    return out;
  }
  Run run(vault_, *view, preview);
  // Wrapped in a lambda called at once, so that an early return on error still reaches the line
  // that collects the sentences.
  out.status = [&]() -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(run.Prepare());
    for (const AccessChange& c : changes) TAVRY_RETURN_IF_ERROR(run.Change(c));
    // Notes end here: reconciling shares and changing keys to match rules is work for folders.
    if (!folder) return base::Ok();
    if (preview) {
      run.Close();
      return base::Ok();
    }
    // With no changes the shares are left as they are, but the plan below still runs, so an empty
    // request can finish pending key work.
    if (!changes.empty()) {
      TAVRY_RETURN_IF_ERROR(FolderShares(vault_).ReconcileFolderShares(view->path));
    }
    TAVRY_ASSIGN_OR_RETURN(out.outcome.applied, ApplyPlans(vault_, view->path, run.Steps()));
    return base::Ok();
  }();
  // Moves the sentences out, so the run must not be used afterwards.
  out.outcome.steps = std::move(run.Steps());
  return out;
}

// With nothing of its own to revoke, the call succeeds even for someone who may not manage the
// place; the right is checked only when a scope is left.
base::Result<void> AccessChanges::StopSharing(std::string_view path, bool folder) const {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr) return reconcile::ErrNoMembershipYet;
  membership::VaultPermissions permissions(vault_, *home, home->Identity());
  VaultAccess access(permissions);
  TAVRY_ASSIGN_OR_RETURN(const AccessView view, access.Access(path, folder));
  std::optional<vsync::NoteID> note;
  if (!folder) note = vault_.notes().NoteIDForPath(std::string(path));
  // A folder, or a note with no id at this path, is looked up with the zero note id.
  std::vector<vsync::ScopeID> scopes =
      access.OwnScopesOf(path, folder, note.value_or(vsync::NoteID{}));
  // The vault's own scope and the master scope reach beyond this one place, so they must be
  // dropped before the loop revokes what is left.
  std::erase_if(scopes, [&](const vsync::ScopeID& s) {
    return s == vault_.VaultId() || s == vsync::kMasterScope;
  });
  if (scopes.empty()) return base::Ok();
  if (!view.may_manage) return base::Error::New(kOnlyManagersUnshare);
  for (const vsync::ScopeID& scope : scopes) {
    // Stops at the first failure, leaving the scopes before it revoked and those after it still
    // shared.
    TAVRY_RETURN_IF_ERROR(RevokeShareLink(vault_, membership::HexScope(scope)));
  }
  return base::Ok();
}

}  // namespace tavry::sharing
