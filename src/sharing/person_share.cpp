/*
 * Gives one person access to one note by admitting them to a scope that carries it.
 * ShareNoteWithPerson first checks the person's home record, then uses the given target or founds
 * a scope, puts the note in it, and finally admits the person with the role. ShareParent decides
 * where a new scope hangs and SharedTitle what it is called. The order matters, since admission
 * needs a scope and each error ends the call before the next step.
 */
#include "sharing/person_share.h"

#include <fmt/format.h>

#include "membership/members_list.h"
#include "membership/rights/person_keys.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/folder_plans.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"

namespace tavry::sharing {
namespace {

// The roster's name for the person, else their fingerprint.
std::string RosterName(reconcile::Coordinator& vault, const std::string& person) {
  if (auto home = vault.records().PeekManifest(); home.ok()) {
    const notedoc::PersonMap people = notedoc::CountingPeople(**home);
    if (auto p = people.find(person); p != people.end() && !p->second.name.empty()) {
      return p->second.name;
    }
  }
  return membership::Fingerprint(person);
}

bool HasOneHomeRecord(reconcile::Coordinator& vault, const std::string& person) {
  // Without home rights or a rule table the answer is false, so the share is refused. Two records
  // for one person are refused just as none is.
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  const auto table = home == nullptr ? nullptr : home->HomeRules();
  return table != nullptr && membership::rights::PersonKeys(*table, person).size() == 1;
}

// The home, unless a narrowed folder's scope owns the note: everybody at home is carried into
// the home's children, the people that folder keeps out too, so the share hangs under the
// vault master as the folder's scope does.
base::Result<vsync::ScopeID> ShareParent(reconcile::Coordinator& vault, const vsync::NoteID& note) {
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  // Without a keyring the home is also the answer; only a note known to be owned by another scope
  // goes on to need the master.
  if (!ring || ring->ScopeOf(note) == vault.VaultId()) return vault.VaultId();
  if (!ring->HasMaster()) return base::Error::New(kNarrowedNeedsOwner);
  return vsync::kMasterScope;
}

}  // namespace

std::string SharedTitle(reconcile::Coordinator& vault, const vsync::NoteID& note) {
  const std::optional<std::string> path = vault.notes().NotePath(note);
  const std::optional<std::string> title =
      path ? vault.notes().NoteTitle(*path) : std::optional<std::string>();
  return title && !title->empty() ? *title : "Untitled";
}

base::Result<void> ShareNoteWithPerson(reconcile::Coordinator& vault, const std::string& person,
                                       const std::string& role, const vsync::NoteID& note,
                                       const std::optional<vsync::ScopeID>& target) {
  if (!HasOneHomeRecord(vault, person)) {
    // fmt::runtime puts off the check of the format string, so a second placeholder added to
    // kNotJoinedYet would still build and throw here instead.
    return base::Error::New(fmt::format(fmt::runtime(kNotJoinedYet), RosterName(vault, person)));
  }
  vsync::ScopeID scope{};
  // A given target is taken as already carrying the note: nothing is founded and the note is not
  // put in again, only the person is admitted.
  if (target) {
    scope = *target;
  } else {
    TAVRY_ASSIGN_OR_RETURN(const vsync::ScopeID parent, ShareParent(vault, note));
    TAVRY_ASSIGN_OR_RETURN(scope,
                           ScopeFounding(vault).CreateScopeUnder(SharedTitle(vault, note), parent));
    // The note goes in before anybody is admitted, so if this fails the person does not end up in
    // a scope without it.
    TAVRY_RETURN_IF_ERROR(NoteSharing(vault).ShareNoteVia("direct", note, scope));
  }
  return FolderPlans(vault).AdmitKnownPeople({person}, {{person, role}}, scope);
}

}  // namespace tavry::sharing
