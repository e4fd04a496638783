// What the front end shows of sharing: the scopes this device holds, who a note or folder is
// shared with (the scopes that carry it, their people and open invitations, and the scope further
// people would join), and the people of this person's other scopes as candidates to share with.
//
//   ScopeAudiences audiences(vault, names, identity);
//   ShareAudience a = audiences.NoteAudience(note);
//   std::vector<ShareCandidate> c = audiences.ShareCandidates(a.scopes);
//
// Only scopes that carry a note (a live entry with a reason that holds) count as sharing it: a
// scope that merely lists the note shows neither itself nor its people. Nothing here fails: a
// scope whose membership document the store cannot read is left out of every list. What is read
// of each scope is kept with the vault's scope registry (audience_readings.h) while its documents
// stay the same, so asking again costs no signature checks.
//
// Thread safety: every method may be called from any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_AUDIENCE_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_AUDIENCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "membership/scope_names.h"
#include "membership/scopes/audience_readings.h"
#include "membership/scopes/share_records.h"
#include "membership/vault/vault_identity.h"
#include "membership/vault/vault_names.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

// The ids of `scopes` in their order, leaving out those that do not parse.
std::vector<vsync::ScopeID> ScopeIDs(const std::vector<ScopeInfo>& scopes);

class ScopeAudiences {
 public:
  // REQUIRES: `vault` and `names` outlive the value. `identity` null: nobody is this person.
  ScopeAudiences(reconcile::Coordinator& vault, const VaultNames& names,
                 std::shared_ptr<const VaultIdentity> identity);
  ScopeAudiences(const ScopeAudiences&) = delete;
  ScopeAudiences& operator=(const ScopeAudiences&) = delete;

  // The held scopes whose membership documents load, by name then id.
  std::vector<ScopeInfo> Scopes() const;
  // The held scopes that carry the note, in the scope list's order.
  std::vector<ScopeInfo> NoteScopes(const vsync::NoteID& note) const;
  // The held scopes into which the live folder at `path` is granted; none for no such folder.
  std::vector<ScopeInfo> FolderScopes(std::string_view path) const;
  ShareAudience NoteAudience(const vsync::NoteID& note) const;
  ShareAudience FolderAudience(std::string_view path) const;
  ShareAudience AudienceOf(const std::vector<vsync::ScopeID>& scopes) const;
  // The people of the scopes this person founded, other than `leave_out` and this person, per
  // scope; a scope left with nobody is not listed.
  std::vector<ShareCandidate> ShareCandidates(const std::vector<ScopeInfo>& leave_out) const;
  // Among `scopes`, the one with the smallest id that this person founded.
  std::optional<vsync::ScopeID> ShareTarget(const std::vector<vsync::ScopeID>& scopes) const;
  // Whether this person may name people in the scope: a certified, current member ranking admin
  // or above there. False for a scope whose membership document does not load.
  bool MayNameIn(const vsync::ScopeID& scope) const;

 private:
  // This person's member id in the scope; empty without an identity.
  std::string MemberIDIn(const vsync::ScopeID& scope) const;
  bool Founded(const vsync::ScopeID& scope, const crdt::Doc& manifest) const;
  // The scope's listing and its people, read again only once their documents, this person or
  // the forgotten names moved on.
  std::shared_ptr<const ScopeListing> ListingOf(const vsync::ScopeID& scope,
                                                const crdt::Doc& manifest) const;
  std::shared_ptr<const ScopePeople> PeopleOf(const vsync::ScopeID& scope,
                                              const crdt::Doc& manifest) const;
  ScopeListing ReadListing(const vsync::ScopeID& scope, const crdt::Doc& manifest) const;
  ScopePeople ReadPeople(const vsync::ScopeID& scope, const crdt::Doc& manifest,
                         const crdt::Doc* profiles) const;
  std::shared_ptr<const crdt::Doc> ProfilesOf(const vsync::ScopeID& scope) const;

  reconcile::Coordinator& vault_;
  const VaultNames& names_;
  const std::shared_ptr<const VaultIdentity> identity_;
  // The vault's kept readings; this value's own when the vault keeps none.
  mutable AudienceReadings own_;
  AudienceReadings& readings_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_AUDIENCE_H_
