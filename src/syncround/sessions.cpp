// The live sessions as the vault meets them: dialled through the node, served to other devices,
// adopted into the table with their handlers, and listed for the user.
#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/manifest_reads.h"
#include "syncround/vault_round.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

int64_t UnixMillisOf(vsync::SessionClock::Time at) {
  const auto ago = std::chrono::steady_clock::now() - at;
  return base::NowUnixMillis() - std::chrono::duration_cast<std::chrono::milliseconds>(ago).count();
}

}  // namespace

bool VaultRound::Revoked(const vsync::DeviceID& device) const {
  auto manifest = vault_.records().PeekManifest();
  return manifest.ok() && RevokedIn(**manifest, device);
}

void VaultRound::RecordDeviceSeen(const vsync::DeviceID& device) {
  seen_.Record(device, *vault_.sync().CurrentKeyring(), base::NowUnixMillis());
}

base::Result<SessionPtr> VaultRound::OpenSessionOver(std::shared_ptr<base::NetConn> stream,
                                                     const vsync::DeviceID& device) {
  if (!vault_.records().SyncAllowed()) return reconcile::ErrDeviceUnprotected;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  auto session =
      vsync::DialSessionScope(std::move(stream), *ring, ring->device_id(), ring->HomeScope());
  if (!session.ok()) {
    if (base::Is(session.error(), vsync::ErrSessionVersion) ||
        base::Is(session.error(), vsync::ErrSessionRefused)) {
      base::Logf("[sync] device {} did not take a session (is it on another build?): {}",
                 vsync::ShortHex(device), session.error().Text());
    }
    return session.error();
  }
  SessionPtr kept = AdoptSession(*session, device);
  if (kept != *session) (*session)->Close();
  if (kept == nullptr) return ErrDeviceRevoked;
  return kept;
}

base::Result<void> VaultRound::ServeConn(std::shared_ptr<base::NetConn> stream) {
  if (!vault_.records().SyncAllowed() || stopped_) {
    (void)stream->Close();
    return reconcile::ErrDeviceUnprotected;
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // A shared scope's devices know this one by its id in the vault that holds the scope.
  base::Result<void> served = vsync::ServeSessions(
      std::move(stream), *ring, [this](SessionPtr session) { ServeSession(session); },
      [this, home = ring->HomeScope(), self = ring->device_id()](const vsync::ScopeID& scope) {
        return scope == home ? self : scopes_.ScopeSelf(scope);
      });
  if (!served.ok() && base::Is(served.error(), vsync::ErrSessionVersion)) {
    base::Logf("[sync] refused a session from a device on another build: {}",
               served.error().Text());
  }
  return served;
}

void VaultRound::ServeSession(const SessionPtr& session) {
  const vsync::DeviceID peer = session->PeerDevice();
  if (AdoptSession(session, peer) == nullptr) {
    session->Close();
    return;
  }
  if (!IsNone(peer) && session->Home()) RecordDeviceSeen(peer);
}

SessionPtr VaultRound::AdoptSession(const SessionPtr& session, const vsync::DeviceID& device) {
  if (stopped_ || (!IsNone(device) && Revoked(device))) {
    vlog::Debugf("[sync] no session with device {}", vsync::ShortHex(device));
    return nullptr;
  }
  const std::shared_ptr<const PersonWiring> person = person_wiring_.load();
  if (person != nullptr && person->wire) person->wire(session);
  // The hook holds no reference: a session is never destroyed on one of its own tasks.
  std::weak_ptr<vsync::Session> weak = session;
  session->OnNews([this, raw = session.get(), weak](std::vector<vsync::NoteID> notes) {
    OnSessionNews(*raw, weak, notes);
  });
  session->OnAssist(AssistHandlerFor(*session));
  asks_.Wire(session);
  notes_presence_.WirePresence(session);
  SessionPtr kept = sessions_.Add(session, device);
  // A stop that came between the check above and the table's add closed the table before this
  // session was in it: nothing else would end it.
  if (stopped_) {
    session->Close();
    return nullptr;
  }
  if (!IsNone(device)) {
    if (SessionPtr held = sessions_.Get(session->Scope(), device)) kept = held;
    // A held session that won the tie-break is watched already.
    if (kept == session) {
      WatchAndCatchUp(kept, device);
      // The peer may hold whole what the node gave damaged.
      asks_.AskSoon();
    }
  }
  if (kept == session && person != nullptr && person->greet) person->greet(session);
  return kept;
}

void VaultRound::SetPersonWiring(PersonWiring wiring) {
  auto held = std::make_shared<const PersonWiring>(std::move(wiring));
  person_wiring_.store(held);
  if (!held->wire) return;
  for (const auto& [scope, sessions] : sessions_.ByScope()) {
    for (const SessionPtr& session : sessions) held->wire(session);
  }
}

std::vector<vsync::NoteID> VaultRound::NotesVisibleIn(const std::vector<vsync::NoteID>& notes,
                                                      const vsync::ScopeID& scope) {
  if (notes.empty() || scope == vault_.sync().CurrentKeyring()->HomeScope()) return notes;
  // A scope's peers hear of its own documents and of the notes it carries, which they read from
  // its bucket; of nothing else this vault holds.
  std::set<vsync::NoteID> own;
  for (const vsync::ScopeDocKind& kind : vsync::kScopeDocKinds) {
    own.insert(vsync::ScopeDocID(kind.label, scope, vsync::ScopeDocPrefix(kind.tag)));
  }
  std::vector<vsync::NoteID> out;
  for (const vsync::NoteID& note : notes) {
    if (own.count(note) != 0 ||
        (!vsync::IsReserved(note) && notes_presence_.ScopesCarrying(note).count(scope) != 0)) {
      out.push_back(note);
    }
  }
  return out;
}

std::vector<PeerLink> VaultRound::PeerLinks() const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  std::vector<PeerLink> out;
  const auto by_scope = sessions_.ByScope();
  auto home = by_scope.find(ring->HomeScope());
  if (home == by_scope.end()) return out;
  for (const SessionPtr& session : home->second) {
    const vsync::SessionStats stats = session->Stats();
    if (!stats.live || !KeyringLists(*ring, stats.peer)) continue;
    out.push_back({stats.peer, UnixMillisOf(stats.since), UnixMillisOf(stats.last_recv),
                   std::chrono::duration_cast<std::chrono::milliseconds>(stats.rtt).count()});
  }
  return out;
}

std::pair<std::vector<uint8_t>, int> VaultRound::PublishedBucketAdmin(
    const vsync::ScopeID& scope) const {
  if (vault_.sync().CurrentKeyring() == nullptr) return {{}, 0};
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return {{}, 0};
  return PublishedBucketAdminIn(**manifest, scope);
}

}  // namespace tavry::syncround
