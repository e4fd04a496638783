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
// scope whose membership document the store cannot read is left out of every list.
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

#include "base/json_writer.h"
#include "crdt/doc.h"
#include "membership/scope_names.h"
#include "membership/vault/vault_identity.h"
#include "membership/vault/vault_names.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

struct ScopeInfo {
  std::string id;  // scope hex
  std::string name;
  int64_t notes = 0;    // live entries, attachments included
  int64_t members = 0;  // live members other than this person
  int64_t pending = 0;  // pending invitations
  bool mine = false;    // this person founded the scope
};

struct SharePerson {
  std::string scope, id;
  std::string name;       // vouched
  std::string self_name;  // the member's own
  std::string fingerprint, role;
  int64_t since = 0;
  bool me = false;
  bool can_name = false;
};

struct ShareInvite {
  std::string scope, link, name, role;
  int64_t created = 0, expires = 0;
  bool can_name = false;
  std::string person;
};

struct ShareAudience {
  std::string scope;  // the share target's hex; empty for none
  std::vector<ScopeInfo> scopes;
  std::vector<SharePerson> people;
  std::vector<ShareInvite> invites;
  bool inherited = false;  // carried somewhere for a reason other than "direct"
};

struct ShareCandidate {
  std::string scope, name;
  std::vector<SharePerson> people;
};

void WriteJson(base::JsonWriter& w, const ScopeInfo& s);
void WriteJson(base::JsonWriter& w, const SharePerson& p);
void WriteJson(base::JsonWriter& w, const ShareInvite& i);
void WriteJson(base::JsonWriter& w, const ShareAudience& a);
void WriteJson(base::JsonWriter& w, const ShareCandidate& c);

// The ids of `scopes` in their order, leaving out those that do not parse.
std::vector<vsync::ScopeID> ScopeIDs(const std::vector<ScopeInfo>& scopes);

class ScopeAudiences {
 public:
  // REQUIRES: `vault` and `names` outlive the value. `identity` null: nobody is this person.
  ScopeAudiences(reconcile::Coordinator& vault, const VaultNames& names,
                 std::shared_ptr<const VaultIdentity> identity);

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

 private:
  // This person's member id in the scope; empty without an identity.
  std::string MemberIDIn(const vsync::ScopeID& scope) const;
  bool Founded(const vsync::ScopeID& scope, const crdt::Doc& manifest) const;
  ScopeInfo InfoOf(const vsync::ScopeID& scope, const crdt::Doc& manifest, int64_t now) const;
  std::vector<SharePerson> PeopleIn(const NamingMembers& members, const crdt::Doc* profiles,
                                    const vsync::ScopeID& scope) const;
  std::shared_ptr<const crdt::Doc> ProfilesOf(const vsync::ScopeID& scope) const;

  reconcile::Coordinator& vault_;
  const VaultNames& names_;
  const std::shared_ptr<const VaultIdentity> identity_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_AUDIENCE_H_
