// The shared scopes' part of a whole-vault round: after the home scope's legs, each shared scope
// the keyring holds is visited in turn over the round's held link. This device registers at the
// scope's rendezvous, opens sessions with the scope's devices that are present, exchanges the
// notes the scope carries (with the scope's own documents) with the scope's bucket, each from
// the history base the scope holds for it, and after a good exchange takes out of the bucket
// what this store purged and, in a scope this person founded, what the scope no longer carries.
//
//   ScopeRounds scopes(vault, links, sessions, adopt, orphans);
//   scopes.SyncScopes(held);    // at the end of a round, before the link goes back to the pool
//
// While a scope's bucket left behind by a rotation is still draining, the exchange with the new
// bucket only pulls: nothing is pushed and nothing is taken out, so no note this vault brought in
// is dropped for seeming withdrawn meanwhile. A failure stays inside its scope's pass. Each
// device registers, is listed and opens sessions under its id in the vault that holds the scope
// (SetSelfIn), never under its home id.
//
// Thread safety: the pass runs on the round's task, under the round's locks; the readers may be
// called from any thread.
#ifndef TAVRY_SYNCROUND_SCOPE_ROUNDS_H_
#define TAVRY_SYNCROUND_SCOPE_ROUNDS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/bucket_link.h"
#include "reconcile/coordinator/coordinator.h"
#include "syncround/orphan_buckets.h"
#include "syncround/peer_sessions.h"
#include "vaultlinks/vault_links.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

class ScopeRounds {
 public:
  // Hands a session opened on a scope to the sessions table; the session kept, or null.
  using Adopt = std::function<SessionPtr(const SessionPtr&, const vsync::DeviceID&)>;
  // All outlive the rounds. Installs the scopes' history bases as the pushes' (SetScopeBases).
  ScopeRounds(reconcile::Coordinator& vault, vaultlinks::VaultLinks& links, PeerSessions& sessions,
              Adopt adopt, const OrphanBuckets& orphans);
  ~ScopeRounds();
  ScopeRounds(const ScopeRounds&) = delete;
  ScopeRounds& operator=(const ScopeRounds&) = delete;

  // This device's id inside the vault that holds a scope, from its id in this vault.
  using SelfIn = std::function<vsync::DeviceID(const vsync::ScopeID&, const vsync::DeviceID&)>;
  // Installs how this device's id in a scope is found (the identity's, which knows which vault
  // holds it); until then it is the id in this vault. Only while the vault is attached, before
  // its first round.
  void SetSelfIn(SelfIn self_in) { self_in_ = std::move(self_in); }
  // This device's id in the scope: the one it registers, is listed, dials and answers under.
  vsync::DeviceID ScopeSelf(const vsync::ScopeID& scope) const;

  // The scope pass of a whole-vault round over its held link; nothing without a node address.
  void SyncScopes(reconcile::HeldLink& held);
  // The exchange with one scope's bucket over the held link and what follows it. A bucket met,
  // or found converged, records that this device caught up with the scope.
  void SyncScopeBlobs(reconcile::HeldLink& held, const vsync::ScopeID& scope);

  // ---- What the scope's documents say ----
  // The live notes the scope's manifest carries, then the scope's own four documents.
  std::vector<vsync::NoteID> NoteList(const vsync::ScopeID& scope) const;
  // Note to the heads from which the scope holds its history; notes without a base left out.
  std::map<vsync::NoteID, vsync::Heads> ScopeBases(const vsync::ScopeID& scope) const;
  // The notes the scope's purge document records, when this person may purge there; else none.
  std::set<vsync::NoteID> ScopePurges(const vsync::ScopeID& scope) const;
  // Whether this person is a current admin, maintainer or owner of the scope.
  bool MayPurgeIn(const vsync::ScopeID& scope) const;
  // Takes out of the bucket, with the reason "withdrawn", the notes this vault brought into a
  // scope this person founded that the scope no longer holds (reserved documents stay); the
  // count taken out.
  int DropWithdrawn(reconcile::CloudBlobPeer& bucket, const std::set<vsync::NoteID>& held,
                    const vsync::ScopeID& scope);

 private:
  void SyncOneScope(reconcile::HeldLink& held, const std::string& address,
                    const vsync::ScopeID& scope, const vsync::Hash32& rendezvous);
  // A session with `device` on the scope through the node; whether one was opened.
  bool ScopeSessionOverMux(const vsync::Hash32& rendezvous, const vsync::DeviceID& device,
                           const vsync::ScopeID& scope);
  // Takes in what an exchange landed: the scopes refreshed, the notes placed; false on an error.
  bool TakeIn(std::vector<vsync::NoteID> landed);
  bool OwnsScope(const vsync::ScopeID& scope) const;
  // This device caught up with the scope in the pass that began at `began` (unix ms): the owed
  // history cuts take it in, then the rounds' met_the_scope hook hears it.
  void MetTheScope(int64_t began, const vsync::ScopeID& scope);

  reconcile::Coordinator& vault_;
  vaultlinks::VaultLinks& links_;
  PeerSessions& sessions_;
  const Adopt adopt_;
  const OrphanBuckets& orphans_;
  SelfIn self_in_;
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_SCOPE_ROUNDS_H_
