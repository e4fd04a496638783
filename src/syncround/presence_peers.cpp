// The other devices' side of presence: messages heard on the sessions, held per scope and device
// and forgotten after 45 s of silence, the carets resolved in this device's copy of the note, and
// the peers' pointers handed on while they move.
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "membership/members_list.h"
#include "notedoc/absorb.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/manifest_reads.h"
#include "syncround/presence_in_notes.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

bool IsZero(std::span<const uint8_t> id) {
  return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

// The caret end's offset in `doc`, -1 when the cursor does not resolve there.
int64_t OffsetIn(const crdt::Doc& doc, const std::string& cursor) {
  // An empty cursor is answered without asking the document, so it reads the same as one that does
  // not resolve.
  if (cursor.empty()) return -1;
  auto at = notedoc::BodyOffset(doc, cursor);
  return at.ok() ? static_cast<int64_t>(*at) : -1;
}

}  // namespace

// Each run sweeps silent peers, repeats this device's own report if the last flush is kReannounce
// old, and then books the next run on the sync clock. A flush between two ticks is repeated only
// at the first tick where the time is up: with ticks every 5 s and a flush at 5.2 s, the tick at
// 25 s finds 19.8 s and the one at 30 s sends.
void PresenceInNotes::Tick() {
  SweepPresence();
  bool due = false;
  {
    base::MutexLock lock(mu_);
    due =
        !self_gone_ && !away_ && self_note_ != vsync::NoteID{} && Now() - last_out_ >= kReannounce;
  }
  if (due) FlushPresence();
  // The callback holds its own copy of the alive flag, which can still be read once this object is
  // gone, and touches this object only after the flag reads true.
  vault_.sync().clock().After(kPresenceTick, [this, alive = alive_] {
    if (*alive) Tick();
  });
}

void PresenceInNotes::SetPresenceHook(std::function<void()> hook) {
  base::MutexLock lock(mu_);
  changed_ = std::move(hook);
}

void PresenceInNotes::CallHook() {
  // The hook is copied under the lock and called without it, because a hook may well call
  // PresentUsers or NotePresence, which lock mu_ themselves.
  std::function<void()> hook;
  {
    base::MutexLock lock(mu_);
    hook = changed_;
  }
  if (hook) hook();
}

// Scope and peer are taken from the session when it is wired, so a message is judged by the
// session it came through and not by what it says of itself.
void PresenceInNotes::WirePresence(const SessionPtr& session) {
  // The hook holds no reference to the session, which outlives its own hooks.
  session->OnEphemeral([this, alive = alive_, scope = session->Scope(),
                        peer = session->PeerDevice()](std::string body) {
    if (*alive) OnPresence(body, scope, peer);
  });
}

// In a shared scope the user the manifest records for the device replaces the one the message
// names. The message's own user stands in the home scope, without a keyring, when the manifest
// cannot be read, or when it has no record of the device.
std::array<uint8_t, 16> PresenceInNotes::ShownUser(const PresenceMsg& msg,
                                                   const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr || scope == ring->HomeScope()) return msg.user;
  auto manifest = vault_.records().PeekScopeManifest(scope);
  if (!manifest.ok()) return msg.user;
  const std::optional<std::array<uint8_t, 16>> recorded =
      UserOfDevice(**manifest, vsync::DeviceID(msg.device));
  return recorded.value_or(msg.user);
}

void PresenceInNotes::OnPresence(std::string_view body, const vsync::ScopeID& scope,
                                 const vsync::DeviceID& peer) {
  Take(body, scope, peer);
  // Counted after Take has returned, for dropped messages as well, so a test that waits for the
  // count knows the peer table and the hook are already done.
  ++heard_;
}

void PresenceInNotes::Take(std::string_view body, const vsync::ScopeID& scope,
                           const vsync::DeviceID& peer) {
  base::Result<PresenceMsg> decoded = DecodePresence(body);
  if (!decoded.ok()) return;
  PresenceMsg msg = std::move(*decoded);
  // A pointer out of bounds drops the whole message, not only its pointer.
  if (!PointerInBounds(msg)) return;
  const vsync::DeviceID device(msg.device);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // Only what the session proved counts: its own peer, never none, never this device.
  if (IsZero(device) || device != peer || ring == nullptr || device == ring->device_id()) return;
  msg.user = ShownUser(msg, scope);
  const PeerKey key{scope, device};
  const vsync::NoteID note(msg.note);
  bool answer = false;
  bool pointer = false;
  {
    base::MutexLock lock(mu_);
    auto previous = peers_.find(key);
    const bool known = previous != peers_.end();
    // A peer counts as moved when it is new or has changed notes. This ends the exchange of
    // answers: A announces, B answers the newcomer, A answers B once, and B, already knowing A on
    // that note, stays quiet.
    const bool moved = !known || vsync::NoteID(previous->second.msg.note) != note;
    if (msg.gone) {
      // A departure is matched by scope and device alone, since in a shared scope it arrives
      // without its note.
      if (known) {
        peers_.erase(previous);
        base::Logf("[presence] device {} left", vsync::ShortHex(device));
      }
    } else {
      if (moved) {
        base::Logf("[presence] device {} is on note {} (heard on scope {})",
                   vsync::ShortHex(device), vsync::NoteHex(note), vsync::ShortHex(scope));
      }
      // An unchanged report is stored too, as its time is what keeps the peer from being swept.
      peers_[key] = {msg, Now()};
    }
    answer = !msg.gone && moved && self_note_ != vsync::NoteID{} && !self_gone_;
    pointer = msg.has_cursor && !msg.gone;
  }
  CallHook();
  if (answer) AnnounceSoon();
  if (pointer) ArmCursorEmit();
}

void PresenceInNotes::SweepPresence() {
  bool removed = false;
  {
    base::MutexLock lock(mu_);
    const Clock::time_point now = Now();
    for (auto it = peers_.begin(); it != peers_.end();) {
      // Exactly kPeerSilence still counts as present, here and in the readers below; the two must
      // agree on the boundary.
      if (now - it->second.seen <= kPeerSilence) {
        ++it;
        continue;
      }
      base::Logf("[presence] device {} has gone quiet; forgetting it",
                 vsync::ShortHex(it->first.device));
      it = peers_.erase(it);
      removed = true;
    }
  }
  if (removed) CallHook();
}

// Applies the silence limit itself, as the sweep may come up to a tick later and the record can
// still hold a peer that has gone quiet.
bool PresenceInNotes::PeerIsOn(const vsync::ScopeID& scope, const vsync::DeviceID& device,
                               const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  auto it = peers_.find(PeerKey{scope, device});
  return it != peers_.end() && !it->second.msg.gone && vsync::NoteID(it->second.msg.note) == note &&
         Now() - it->second.seen <= kPeerSilence;
}

// Counts live sessions, not the peers heard from: a device with live sessions in two scopes counts
// twice.
int PresenceInNotes::PresencePeers() const {
  int live = 0;
  for (const auto& [scope, sessions] : sessions_.ByScope()) {
    for (const SessionPtr& session : sessions) {
      if (session->Stats().live) ++live;
    }
  }
  return live;
}

std::set<std::string> PresenceInNotes::PresentUsers(const vsync::NoteID& note) {
  // A set, so two devices of one user, or one device heard in two scopes, give one user here but
  // two entries in NotePresence.
  std::set<std::string> out;
  base::MutexLock lock(mu_);
  const Clock::time_point now = Now();
  for (const auto& [key, peer] : peers_) {
    if (vsync::NoteID(peer.msg.note) == note && now - peer.seen <= kPeerSilence) {
      out.insert(base::Hex(peer.msg.user));
    }
  }
  return out;
}

std::vector<PresenceInfo> PresenceInNotes::NotePresence(const vsync::NoteID& note) {
  std::vector<PresenceMsg> on;
  {
    base::MutexLock lock(mu_);
    const Clock::time_point now = Now();
    for (const auto& [key, peer] : peers_) {
      if (vsync::NoteID(peer.msg.note) == note && now - peer.seen <= kPeerSilence) {
        on.push_back(peer.msg);
      }
    }
  }
  if (on.empty()) return {};
  reconcile::SessionStore& store = vault_.sync().session_store();
  // Loaded after the lock is released. The live document is preferred to the stored one, so that
  // carets resolve in the text as it is being edited; if neither loads, the peers are still
  // listed, without resolved carets.
  base::Result<crdt::Doc> doc = store.LiveDoc(note);
  if (!doc.ok()) doc = store.Load(note);
  std::vector<PresenceInfo> out;
  for (const PresenceMsg& msg : on) {
    PresenceInfo info;
    info.user = base::Hex(msg.user);
    info.device = base::Hex(msg.device);
    // Until membership names people a device is shown by its fingerprint.
    info.name = membership::Fingerprint(info.device);
    if (doc.ok()) {
      info.anchor = OffsetIn(*doc, msg.anchor);
      info.head = OffsetIn(*doc, msg.head);
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace tavry::syncround
