/*
 * Syncs every shared scope of the keyring once per call: it opens sessions to the scope's devices
 * that are present at the node, then exchanges notes with the scope's bucket. What a bucket brings
 * is taken into the vault before anything is taken out of it, and a failed exchange ends that
 * scope's pass without deletions while the next scope still gets its turn. The scope's manifest
 * supplies the notes carried, the bases they start from and the member roles; the right to take a
 * note out is checked separately for purged and for withdrawn notes.
 */
#include "syncround/scope_rounds.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/scopes/scope_set.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/settings.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/node_link.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"
#include "vsync/session/session.h"

namespace tavry::syncround {
namespace {

// The first four bytes, eight hex digits, to keep log lines short.
std::string Short(const vsync::ScopeID& scope) { return base::Hex(std::span(scope).first(4)); }

// An exact match, so a role this list does not know gives no right to purge.
bool IsPurger(const notedoc::Role& role) {
  return role == "admin" || role == "maintainer" || role == "owner";
}

}  // namespace

ScopeRounds::ScopeRounds(reconcile::Coordinator& vault, vaultlinks::VaultLinks& links,
                         PeerSessions& sessions, Adopt adopt, const OrphanBuckets& orphans)
    : vault_(vault),
      links_(links),
      sessions_(sessions),
      adopt_(std::move(adopt)),
      orphans_(orphans) {
  vault_.sync().SetScopeBases([this](const vsync::ScopeID& scope) { return ScopeBases(scope); });
}

// The callback set in the constructor holds this object, so it is cleared before the object goes;
// the vault's sync would otherwise call into freed memory.
ScopeRounds::~ScopeRounds() { vault_.sync().SetScopeBases(nullptr); }

// The id this device goes by in the scope, which need not be its vault device id when self_in_ is
// set. Registration, presence and dialing must all use it, or the device would not recognise
// itself among the peers present and would dial itself.
vsync::DeviceID ScopeRounds::ScopeSelf(const vsync::ScopeID& scope) const {
  const vsync::DeviceID device = vault_.DeviceId();
  return self_in_ ? self_in_(scope, device) : device;
}

void ScopeRounds::SyncScopes(reconcile::HeldLink& held) {
  const std::string address = vault_.sync().CloudSnapshot().address;
  if (address.empty()) return;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return;
  // The ids are copied first, so the pass works through one fixed list even though TakeIn may
  // refresh the scopes halfway.
  std::vector<vsync::ScopeID> scopes;
  for (const auto& [scope, keys] : ring->Scopes()->scopes) scopes.push_back(scope);
  // The disk edits and folder events waiting are taken in once for every scope's exchange.
  if (!scopes.empty()) vault_.sync().BeforeIngest();
  for (const vsync::ScopeID& scope : scopes) {
    if (scope == ring->HomeScope()) continue;
    std::optional<vsync::Hash32> rendezvous = ring->ScopeRendezvous(scope);
    if (!rendezvous) continue;
    SyncOneScope(held, address, scope, *rendezvous);
  }
}

void ScopeRounds::SyncOneScope(reconcile::HeldLink& held, const std::string& address,
                               const vsync::ScopeID& scope, const vsync::Hash32& rendezvous) {
  const cloudmux::Rendezvous at{rendezvous};
  const vsync::DeviceID self = ScopeSelf(scope);
  // Registered so that the scope's devices can open streams to this one.
  (void)links_.RegisterAs(at, self);
  base::Result<std::vector<cloudproto::PeerInfo>> present =
      links_.links().CloudPresence(address, at, self, links_.Stopping());
  // When presence cannot be read only the sessions are left out; the bucket exchange below still
  // runs.
  if (present.ok()) {
    for (const cloudproto::PeerInfo& peer : *present) {
      if (peer.device == self) continue;
      SessionPtr live = sessions_.Get(scope, peer.device);
      // A session that is no longer live is treated like none and dialed again.
      if (live == nullptr || !live->Stats().live) {
        (void)ScopeSessionOverMux(rendezvous, peer.device, scope);
      }
    }
  }
  SyncScopeBlobs(held, scope);
}

// True only when adopt_ has kept the session. The code byte goes out ahead of the session
// handshake, and a failure in either one closes the stream.
bool ScopeRounds::ScopeSessionOverMux(const vsync::Hash32& rendezvous,
                                      const vsync::DeviceID& device, const vsync::ScopeID& scope) {
  std::shared_ptr<cloudmux::Stream> stream =
      links_.StreamAs(cloudmux::Rendezvous{rendezvous}, ScopeSelf(scope), device);
  if (stream == nullptr) return false;
  const char code = 'S';
  if (!stream->Write(std::string_view(&code, 1)).ok()) {
    (void)stream->Close();
    return false;
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  base::Result<std::shared_ptr<vsync::Session>> session = [&] {
    // Closing the stream ends a handshake that is waiting on the peer when the links are stopping.
    // The guard ends with the lambda, so it no longer acts on the stream once the session is
    // handed to adopt_.
    base::OnStop cut_short(links_.Stopping(), [&stream] { (void)stream->Close(); });
    return vsync::DialSessionScope(stream, *ring, ScopeSelf(scope), scope);
  }();
  if (!session.ok()) {
    (void)stream->Close();
    return false;
  }
  return adopt_(*session, device) != nullptr;
}

void ScopeRounds::SyncScopeBlobs(reconcile::HeldLink& held, const vsync::ScopeID& scope) {
  if (held.link == nullptr) return;
  // Taken before anything is read, so the scope is reported as met at the start of the exchange;
  // an edit made while it runs carries a later time and is not counted as covered.
  const int64_t began = vault_.sync().clock().UnixMillis();
  vsync::BlobPeer* bucket = held.link->Scope(scope);
  if (bucket == nullptr) return;
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  const reconcile::RoundSeams& seams = vault_.sync().rounds().seams();
  // Caught up with the scope: nothing to exchange and nothing to take out, so the manifest is
  // not read either.
  if (docs.marks().BucketConverged(*bucket)) {
    // A quiet scope is still reported as met, or it would go unreported for as long as nothing
    // changed in it.
    MetTheScope(began, scope);
    return;
  }
  // While the scope's previous bucket drains, this one is only read from: the held set is
  // empty, so any push or drop would act on what the scope still carries.
  const bool draining = orphans_.Draining(scope);
  std::vector<vsync::NoteID> notes = draining ? std::vector<vsync::NoteID>{} : NoteList(scope);
  const std::map<vsync::NoteID, vsync::Heads> bases = ScopeBases(scope);
  // A note without a usable base starts from empty heads.
  const vsync::StartFn start = [&bases](const vsync::NoteID& note) {
    auto it = bases.find(note);
    return it == bases.end() ? vsync::Heads{} : it->second;
  };
  vsync::BucketSync sync(docs);
  vsync::RoundResult round = sync.SyncScopeBlobs(*bucket, notes, start);
  // Saved before the result is looked at, so that refusals from a round that then failed are kept
  // too.
  vault_.sync().home_round().SaveRefused();
  if (!round.ok()) {
    const base::Error& err = *round.error;
    if (auto gone = seams.bucket_gone.Get(); gone && (*gone)(err)) {
      vault_.sync().rounds().SawTombstone();
    }
    // Only a lost connection marks the link dead. After any other error the link stays usable for
    // the scopes that follow.
    if (reconcile::IsConnectionGone(err)) held.link->MarkDead();
    vlog::Debugf("[scopes] scope {}'s bucket: {}", Short(scope), err.Text());
    return;
  }
  std::vector<vsync::NoteID> landed = docs.landed().ReportLanded(std::move(round.landed));
  if (!landed.empty()) {
    // If the landed notes cannot be placed, the pass stops here: the scope is not reported as met
    // and nothing is dropped from its bucket.
    if (!TakeIn(std::move(landed))) return;
    // Pulled once more because the first exchange may have brought the manifest itself, and TakeIn
    // has refreshed the scopes since. There is no third pull; whatever is still missing waits for
    // a later round.
    vsync::RoundResult again = sync.PullScopeBlobs(*bucket);
    if (!again.ok()) {
      if (reconcile::IsConnectionGone(*again.error)) held.link->MarkDead();
      return;
    }
    std::vector<vsync::NoteID> more = docs.landed().ReportLanded(std::move(again.landed));
    if (!more.empty() && !TakeIn(std::move(more))) return;
  }
  MetTheScope(began, scope);
  // With the empty held set of a draining scope, the test below would say yes to every note it is
  // asked about.
  if (draining) return;
  const std::set<vsync::NoteID> held_set(notes.begin(), notes.end());
  // Of the purged notes, one the scope no longer carries may go in any case, and one it still
  // carries only if the scope's purges list it: carried and listed goes, carried and unlisted
  // stays.
  const std::set<vsync::NoteID> purges = ScopePurges(scope);
  (void)sync.DropPurged(*bucket, [&](const vsync::NoteID& note) {
    return !held_set.contains(note) || purges.contains(note);
  });
  // Withdrawals need the bucket's own listing and a drop that states its reason, which are called
  // on a cloud bucket; another kind of peer is passed over.
  if (auto* cloud = dynamic_cast<reconcile::CloudBlobPeer*>(bucket)) {
    DropWithdrawn(*cloud, held_set, scope);
  }
}

bool ScopeRounds::TakeIn(std::vector<vsync::NoteID> landed) {
  // The scopes are refreshed first, so the landed notes are placed by the scopes as they stand
  // after this exchange.
  if (auto* registry = membership::ScopeRegistry::Of(vault_)) registry->RefreshScopes();
  base::Result<void> applied = vault_.incoming().ApplyChanged(std::move(landed));
  if (!applied.ok()) {
    base::Logf("[scopes] placing what a scope's bucket brought: {}", applied.error().Text());
  }
  return applied.ok();
}

// The scope's own documents are added even when the manifest cannot be read, which is how a device
// new to the scope gets the manifest in the first place.
std::vector<vsync::NoteID> ScopeRounds::NoteList(const vsync::ScopeID& scope) const {
  std::vector<vsync::NoteID> out;
  if (auto manifest = vault_.records().PeekScopeManifest(scope); manifest.ok()) {
    out = membership::LiveScopeEntries(**manifest, true);
  }
  for (const vsync::NoteID& own : membership::ScopeOwnDocs(scope)) out.push_back(own);
  return out;
}

// Entries with a malformed note id, an empty base or a frontier that yields no heads are left out,
// and such notes are exchanged as if they had no base. The vault's sync calls this too, through
// the callback set in the constructor.
std::map<vsync::NoteID, vsync::Heads> ScopeRounds::ScopeBases(const vsync::ScopeID& scope) const {
  std::map<vsync::NoteID, vsync::Heads> out;
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return out;
  for (const auto& [hex, base] : notedoc::NoteBases(**manifest)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    if (!note || base.base.empty()) continue;
    vsync::Heads heads = vsync::ParseFrontier(base.frontier);
    if (!heads.empty()) out[*note] = std::move(heads);
  }
  return out;
}

// Empty for anyone who may not purge, so a writer's device treats a listed note as an unlisted one
// and leaves it in the bucket.
std::set<vsync::NoteID> ScopeRounds::ScopePurges(const vsync::ScopeID& scope) const {
  std::set<vsync::NoteID> out;
  if (!MayPurgeIn(scope)) return out;
  auto purges = reconcile::ScopeStore::Of(vault_).Peek(membership::ScopeOwnDocs(scope)[2]);
  if (!purges.ok()) return out;
  for (const auto& [hex, at] : notedoc::Purges(**purges)) {
    if (std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex)) out.insert(*note);
  }
  return out;
}

bool ScopeRounds::MayPurgeIn(const vsync::ScopeID& scope) const {
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  if (registry == nullptr) return false;
  const std::string self = registry->ScopeMemberID(scope);
  if (self.empty()) return false;
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return false;
  const notedoc::MemberMap members = notedoc::Members(**manifest);
  auto it = members.find(self);
  // The later of the two times wins and a tie counts as removed: added at 2000 and removed at 3000
  // is out, and added again at 4000 is back in.
  return it != members.end() && it->second.removed_at < it->second.added_at &&
         IsPurger(it->second.role);
}

void ScopeRounds::MetTheScope(int64_t began, const vsync::ScopeID& scope) {
  vault_.owed_cuts().MetTheScope(began, scope);
  vault_.sync().rounds().seams().met_the_scope(began, scope);
}

bool ScopeRounds::OwnsScope(const vsync::ScopeID& scope) const {
  reconcile::ArmingKeys keys = reconcile::VaultArmingKeys(vault_, &links_.links());
  // Without an ownership check among the arming keys the answer is no.
  return keys.owns_scope && keys.owns_scope(scope);
}

// Takes out notes that this vault brought to the scope and the scope no longer carries. Only the
// scope's owner does so, and when the listing or the manifest cannot be read nothing is dropped.
int ScopeRounds::DropWithdrawn(reconcile::CloudBlobPeer& bucket,
                               const std::set<vsync::NoteID>& held, const vsync::ScopeID& scope) {
  if (!OwnsScope(scope)) return 0;
  base::Result<std::vector<vsync::NoteID>> listed = bucket.Notes();
  if (!listed.ok()) return 0;
  auto manifest = reconcile::ScopeStore::Of(vault_).Load(vsync::ManifestID(scope));
  if (!manifest.ok()) return 0;
  std::set<vsync::NoteID> brought;
  const vsync::VaultID vault = vault_.VaultId();
  for (const auto& [hex, tag] : notedoc::NoteOwners(*manifest)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    if (!note || tag.size() != 16) continue;
    // The tag is computed again from this vault's id and the note's id, so an entry matches only
    // if this vault brought the note. The manifest has to keep the tag after the note is
    // withdrawn, or the note would not be found here.
    const std::array<uint8_t, 16> mine = vsync::NoteOwnerTag(vault, *note);
    if (std::equal(mine.begin(), mine.end(), tag.begin(), tag.end())) brought.insert(*note);
  }
  int dropped = 0;
  for (const vsync::NoteID& note : *listed) {
    // Notes still carried, reserved documents and notes brought by another vault all stay.
    if (held.contains(note) || vsync::IsReserved(note) || !brought.contains(note)) continue;
    // A failed drop is not counted and does not stop the others; the note stays in the bucket,
    // where a later pass can find it again.
    if (bucket.DropBecause("withdrawn", note).ok()) ++dropped;
  }
  if (dropped > 0) {
    base::Logf("[scopes] {} withdrawn note(s) taken out of scope {}'s bucket", dropped,
               Short(scope));
  }
  return dropped;
}

}  // namespace tavry::syncround
