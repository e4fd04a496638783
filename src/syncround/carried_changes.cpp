/*
 * Sends freshly committed chunks to peers looking at the notes, and takes in what other devices
 * send. On the way out CarryNews splits the notes by scope, PublishCarried picks recipients by
 * presence, CarryFor gathers the chunks that follow each note's remembered heads, and one encoded
 * payload goes to the scope's recipients. On the way in OnPublished decodes a payload,
 * AbsorbCarried puts its chunks in the store, and the landed notes are applied. The remembered
 * heads in `carried_` serve the sending side alone.
 */
#include "syncround/carried_changes.h"

#include "base/log.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vlog/vlog.h"
#include "vsync/docstore/store_records.h"
#include "vsync/keys/keyring.h"

namespace tavry::syncround {
namespace {

vsync::ChunkKey KeyOf(const CarriedKey& key) { return {vsync::NoteID(key.note), key.hash}; }

// A payload is taken in only when each note's keys and chunks pair up and name that note.
bool WellFormed(const CarriedNote& carried) {
  // AbsorbCarried walks the keys and indexes the chunks with the same number, so unequal counts
  // could read past the end. A note with no keys at all passes, but nothing of it lands.
  if (carried.keys.size() != carried.chunks.size()) return false;
  return std::all_of(carried.keys.begin(), carried.keys.end(),
                     [&](const CarriedKey& key) { return key.note == carried.note; });
}

}  // namespace

CarriedKey WireKey(const vsync::ChunkKey& key) {
  CarriedKey out;
  std::copy(key.note.begin(), key.note.end(), out.note.begin());
  out.hash = key.hash;
  return out;
}

CarriedChanges::CarriedChanges(VaultRound& round, reconcile::Coordinator& vault,
                               vaultlinks::VaultLinks& links)
    : round_(round), vault_(vault), links_(links) {}

void CarriedChanges::CarryNews(const std::vector<vsync::NoteID>& notes) {
  if (notes.empty()) return;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return;
  for (const auto& [scope, sessions] : round_.sessions().ByScope()) {
    // Visibility has to be settled here, since PublishCarried looks at presence only.
    const std::vector<vsync::NoteID> visible = round_.NotesVisibleIn(notes, scope);
    if (!visible.empty()) PublishCarried(sessions, visible, scope);
  }
}

// No name means no carry: without a node address, a keyring, a nonzero `snap.id` on the home scope
// or a rendezvous for another scope, PublishCarried returns before it reads chunks or moves
// remembered heads.
std::optional<std::pair<vsync::Hash32, vsync::DeviceID>> CarriedChanges::SenderName(
    const vsync::ScopeID& scope) const {
  const reconcile::NodeSync::NodeSnapshot snap = vault_.sync().CloudSnapshot();
  if (snap.address.empty()) return std::nullopt;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return std::nullopt;
  if (scope == ring->HomeScope()) {
    if (snap.id == vsync::Hash32{}) return std::nullopt;
    return std::make_pair(snap.id, snap.device);
  }
  std::optional<vsync::Hash32> rendezvous = ring->ScopeRendezvous(scope);
  if (!rendezvous) return std::nullopt;
  // This device is known under its own id in every scope of its own vault.
  return std::make_pair(*rendezvous, snap.device);
}

void CarriedChanges::PublishCarried(const std::vector<SessionPtr>& sessions,
                                    const std::vector<vsync::NoteID>& notes,
                                    const vsync::ScopeID& scope) {
  const auto name = SenderName(scope);
  if (!name) return;
  PresenceInNotes& presence = round_.presence();
  std::vector<vsync::DeviceID> recipients;
  std::set<vsync::NoteID> wanted;
  for (const SessionPtr& session : sessions) {
    const vsync::DeviceID peer = session->PeerDevice();
    bool on_one = false;
    // The loop goes on after a match, since `wanted` needs every note that some peer is on. With
    // notes 1, 2 and 3, peer P on 1 and peer Q on 2, both peers get one payload that may hold 1
    // and 2, while 3 is left out and its remembered heads stay put.
    for (const vsync::NoteID& note : notes) {
      if (!presence.PeerIsOn(scope, peer, note)) continue;
      on_one = true;
      wanted.insert(note);
    }
    if (on_one) recipients.push_back(peer);
  }
  const std::string short_scope = vsync::ShortHex(scope);
  if (recipients.empty()) {
    vlog::Debugf("[sync] carry on scope {}: nobody on a session is on any of the {} note(s)",
                 short_scope, notes.size());
    return;
  }
  std::vector<CarriedNote> carried =
      CarryFor(notes, [&](const vsync::NoteID& note) { return wanted.count(note) != 0; });
  if (carried.empty()) {
    vlog::Debugf("[sync] carry on scope {}: nothing to hand {} peer(s) for {} note(s)", short_scope,
                 recipients.size(), notes.size());
    return;
  }
  vlog::Debugf("[sync] carry on scope {}: {} note(s) to {} peer(s)", short_scope, carried.size(),
               recipients.size());
  base::Result<std::string> payload = EncodeCarried(std::move(carried));
  if (!payload.ok()) return;
  // The link has to fit the name published under: the home scope uses the plain registration,
  // another scope the one at its rendezvous, which SenderName put in `first`.
  std::shared_ptr<cloudmux::Session> link = scope == vault_.sync().CurrentKeyring()->HomeScope()
                                                ? links_.Register()
                                                : links_.RegisterAt(name->first);
  if (link == nullptr) return;
  if (auto sent = link->Publish(name->first, name->second, recipients, *payload); !sent.ok()) {
    base::Logf("[sync] a change for {} peer(s) could not be published: {}", recipients.size(),
               sent.error().Text());
  }
}

std::vector<CarriedNote> CarriedChanges::CarryFor(
    const std::vector<vsync::NoteID>& notes,
    const std::function<bool(const vsync::NoteID&)>& wanted) {
  reconcile::SessionStore& store = vault_.sync().session_store();
  std::vector<CarriedNote> out;
  size_t taken = 0;
  for (const vsync::NoteID& note : notes) {
    if (!wanted(note)) continue;
    // Read before the missing keys, so a commit landing between the two calls is carried again
    // next time, not skipped.
    base::Result<vsync::Heads> haves = store.Haves(note);
    if (!haves.ok()) continue;
    std::optional<vsync::Heads> remembered = CarriedHeads(note);
    if (!remembered) {
      RememberCarried(note, *haves);
      continue;
    }
    base::Result<std::vector<vsync::ChunkKey>> keys = store.MissingFor(*remembered, note);
    if (!keys.ok() || keys->empty()) continue;
    std::optional<Chunks> chunks = ReadChunks(*keys, taken);
    // The remembered heads stay where they were, so the next carry starts from the same point and
    // has to cover these chunks again.
    if (!chunks) continue;
    CarriedNote carried;
    std::copy(note.begin(), note.end(), carried.note.begin());
    carried.base = *remembered;
    for (const vsync::ChunkKey& key : *keys) carried.keys.push_back(WireKey(key));
    carried.chunks = std::move(chunks->bytes);
    out.push_back(std::move(carried));
    // Moved before anything is encoded or published: after a failed publish these chunks are not
    // carried again, and a peer without them drops later carries built on them until news or a
    // round brings them.
    RememberCarried(note, *haves);
    taken += chunks->total;
  }
  return out;
}

std::optional<CarriedChanges::Chunks> CarriedChanges::ReadChunks(
    const std::vector<vsync::ChunkKey>& keys, size_t taken) {
  reconcile::SessionStore& store = vault_.sync().session_store();
  Chunks out;
  for (const vsync::ChunkKey& key : keys) {
    base::Result<std::vector<uint8_t>> bytes = store.ChunkBytes(key);
    if (!bytes.ok()) return std::nullopt;
    out.total += bytes->size();
    // `taken` counts only notes already put in. With 100,000 bytes taken, a note of 40,000 is left
    // out, yet a later one of 20,000 still fits; a total of exactly 131,072 passes.
    if (taken + out.total > kCarryBudget) return std::nullopt;
    out.bytes.push_back(std::move(*bytes));
  }
  return out;
}

// The copy is made while the lock is held, so a later RememberCarried cannot change what the
// caller works with.
std::optional<vsync::Heads> CarriedChanges::CarriedHeads(const vsync::NoteID& note) const {
  base::MutexLock lock(carried_mu_);
  auto it = carried_.find(note);
  if (it == carried_.end()) return std::nullopt;
  return it->second;
}

void CarriedChanges::RememberCarried(const vsync::NoteID& note, const vsync::Heads& heads) {
  base::MutexLock lock(carried_mu_);
  carried_[note] = heads;
}

void CarriedChanges::OnPublished(const vsync::DeviceID& sender, const std::string& payload) {
  if (!vault_.WaitSettled()) return;
  base::Result<std::vector<CarriedNote>> notes = DecodeCarried(payload);
  if (!notes.ok()) return;
  std::vector<vsync::NoteID> landed;
  {
    // Held for the store writes only; the braces release it before the notes are applied.
    reconcile::SyncLock::Shared keys = vault_.sync_lock().Share();
    landed = AbsorbCarried(*notes);
  }
  if (landed.empty()) return;
  base::Logf("[sync] device {} published {} note(s) this device was watching",
             vsync::ShortHex(sender), landed.size());
  if (auto applied = vault_.incoming().ApplyChanged(landed); !applied.ok()) {
    base::Logf("[sync] applying what device {} published failed: {}", vsync::ShortHex(sender),
               applied.error().Text());
  }
}

std::vector<vsync::NoteID> CarriedChanges::AbsorbCarried(const std::vector<CarriedNote>& notes) {
  reconcile::SessionStore& store = vault_.sync().session_store();
  std::vector<vsync::NoteID> landed;
  for (const CarriedNote& carried : notes) {
    const vsync::NoteID note(carried.note);
    // The chunks continue from `base`, so a store lacking part of it would have a gap before them.
    // WellFormed also guards the indexing below.
    if (!WellFormed(carried) || !store.HoldsAll(carried.base, note)) continue;
    bool took = false;
    for (size_t k = 0; k < carried.keys.size(); ++k) {
      if (carried.chunks[k].empty()) continue;
      // One refused chunk does not stop the rest: of three chunks, one empty, one refused and one
      // ingested, the note still lands.
      base::Result<void> in = store.Ingest(carried.chunks[k], KeyOf(carried.keys[k]));
      if (in.ok()) {
        took = true;
      } else if (!base::Is(in.error(), vsync::ErrNoKeyForNote) &&
                 !base::Is(in.error(), vsync::ErrNotAllowed)) {
        base::Logf("[sync] a carried chunk of {} was not ingested: {}", vsync::NoteHex(note),
                   in.error().Text());
      }
    }
    if (took) landed.push_back(note);
  }
  round_.retries().CarryLanded(landed, vault_.sync().clock().UnixMillis());
  return landed;
}

}  // namespace tavry::syncround
