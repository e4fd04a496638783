// Who may destroy notes: a purge log (the vault's own, or a scope's) takes a change from another
// person only when the membership of its scope names them admin, maintainer or owner, not
// removed, with a certificate chain that leads back to the founder.
//
//   PurgeAuthority authority(own_user, membership, ring);
//   store.ingest().SetAuthorizer(&authority);   // every other change is let through as before
//   Verdict v = PurgeVerdictIn(manifest, author);   // kHold, kAllow or kRefuse
//
// Until membership records exist, the membership a vault reads is a stand-in (HomeOnly): the
// home scope alone, whose members are the devices of its keyring, all its owner's.
//
// Thread safety: PurgeVerdictIn is pure; PurgeAuthority may be asked from any thread while the
// membership source it was given lives.
#ifndef TAVRY_RECONCILE_COORDINATOR_PURGE_AUTHORITY_H_
#define TAVRY_RECONCILE_COORDINATOR_PURGE_AUTHORITY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/role_rank.h"
#include "reconcile/coordinator/live_ring.h"
#include "vsync/changes/change_authority.h"

namespace tavry::reconcile {

// One member of a scope's membership as the purge authority reads it.
struct PurgeMember {
  std::string role;                      // "reader" ... "owner"
  int64_t added_at = 0, removed_at = 0;  // Unix ms; removed while removed_at >= added_at > 0
};

// What the purge authority reads of a membership document.
struct PurgeManifest {
  std::vector<uint8_t> founder;                // the founder's signing key; 32 bytes, or none
  std::map<std::string, PurgeMember> members;  // by user id, 32 lower-case hex digits
  // Whether the member's certificates chain back to the founder; null: none does.
  std::function<bool(const std::string& member_hex)> chain_holds;
};

// "reader" 1, "commenter" 2, "writer" 3, "admin" 4, "maintainer" 5, "owner" 6, else 0.
using base::RoleRank;
// Whether the member stands: added, and not removed at or after its addition.
bool MemberStands(const PurgeMember& m);
// Hold with no founder, an author it does not name or a chain that does not verify; refuse a
// removed member or one below admin; allow otherwise.
vsync::Verdict PurgeVerdictIn(const PurgeManifest& manifest, const vsync::UserID16& author);
// Whether the user stands in the manifest as admin or above (no chain asked: it is this person).
bool MayPurgeAs(const PurgeManifest& manifest, const vsync::UserID16& user);

// The memberships the purge code reads: which shared scopes carry a note, and a scope's
// membership (the home scope's included).
class PurgeMembership {
 public:
  virtual ~PurgeMembership() = default;
  // The shared scopes whose membership lists the note; never the home scope.
  virtual std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note) const = 0;
  // Nothing when the scope's membership cannot be read.
  virtual std::optional<PurgeManifest> Manifest(const vsync::ScopeID& scope) const = 0;
};

// The stand-in: no shared scope carries a note; the home scope's members are the keyring's
// devices (user id = device id) as owners, each chain holding once its signing key is known.
class HomeOnly final : public PurgeMembership {
 public:
  HomeOnly(const LiveRing& ring, const vsync::Verifier& keys) : ring_(ring), keys_(keys) {}
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note) const override;
  std::optional<PurgeManifest> Manifest(const vsync::ScopeID& scope) const override;

 private:
  const LiveRing& ring_;
  const vsync::Verifier& keys_;
};

// The change authority of a vault: changes of purge logs by anyone but this person are judged by
// PurgeVerdictIn of the log's scope (held when it has none or cannot be read); every other
// change is allowed, as a store without authority allows it.
class PurgeAuthority final : public vsync::Authorizer {
 public:
  // `own`: this person's identities, admitted without asking.
  PurgeAuthority(std::function<bool(const vsync::UserID16&)> own, const PurgeMembership& membership,
                 const LiveRing& ring)
      : own_(std::move(own)), membership_(membership), ring_(ring) {}
  vsync::Verdict MayWrite(const vsync::ChunkKey& key,
                          const vsync::Attribution& author) const override;
  // The verdict on a change to the purge log `log` by `author`.
  vsync::Verdict MayPurge(const vsync::NoteID& log, const vsync::UserID16& author) const;

 private:
  std::function<bool(const vsync::UserID16&)> own_;
  const PurgeMembership& membership_;
  const LiveRing& ring_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PURGE_AUTHORITY_H_
