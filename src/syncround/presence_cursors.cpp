// Live pointers: this device's pointer in the note it shows, sent with its presence, and the
// pointers of the other devices on that note handed to the front end on a fixed beat while they
// move.
#include <algorithm>
#include <cmath>

#include "base/crypto.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/presence_in_notes.h"
#include "vsync/keys/keyring.h"

namespace tavry::syncround {
namespace {

bool Within(double v) { return std::isfinite(v) && std::abs(v) <= kPointerReach; }

}  // namespace

bool PointerInBounds(const PresenceMsg& msg) {
  if (!msg.has_cursor) return true;
  if (!Within(msg.cur_x) || !Within(msg.cur_y) || msg.sel.size() > kPointerSelMax) return false;
  return std::all_of(msg.sel.begin(), msg.sel.end(),
                     [](const std::string& id) { return id.size() <= kPointerSelIDMax; });
}

std::vector<CursorInfo> CursorsOn(const HeardPeers& peers, const vsync::NoteID& note,
                                  std::chrono::steady_clock::time_point now,
                                  const vsync::ScopeID& home,
                                  const std::set<vsync::ScopeID>& carriers) {
  std::vector<CursorInfo> out;
  for (const auto& [key, peer] : peers) {
    const PresenceMsg& msg = peer.msg;
    if (!msg.has_cursor || msg.gone || now - peer.seen > kPeerSilence) continue;
    if (vsync::NoteID(msg.note) != note) continue;
    if (key.scope != home && carriers.count(key.scope) == 0) continue;
    out.push_back({base::Hex(msg.device), msg.cur_x, msg.cur_y, msg.sel});
  }
  return out;
}

void PresenceInNotes::ReportCursor(const vsync::NoteID& note, double x, double y,
                                   std::vector<std::string> sel) {
  PresenceMsg pointer;
  pointer.has_cursor = true;
  pointer.cur_x = x;
  pointer.cur_y = y;
  pointer.sel = sel;
  // Peers drop a pointer out of bounds, so it is never sent.
  if (note == vsync::NoteID{} || !PointerInBounds(pointer) || !Identity()) return;
  bool moved = false;
  {
    base::MutexLock lock(mu_);
    moved = self_note_ != note;
    if (moved) report_ = Caret{note, -1, -1, ""};
    self_note_ = note;
    self_gone_ = false;
    cur_x_ = x;
    cur_y_ = y;
    cur_sel_ = std::move(sel);
    cur_on_ = true;
  }
  if (moved) Carry(note);
  base::MutexLock lock(mu_);
  ArmFlush(kPointerFlush);
}

void PresenceInNotes::ClearCursor() {
  {
    base::MutexLock lock(mu_);
    if (!cur_on_) return;
    cur_on_ = false;
    cur_sel_.clear();
  }
  FlushPresence();
}

void PresenceInNotes::SetCursorHook(CursorHook hook) {
  base::MutexLock lock(mu_);
  cursors_ = std::move(hook);
}

std::vector<CursorInfo> PresenceInNotes::NoteCursors(const vsync::NoteID& note) {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return {};
  {
    base::MutexLock lock(mu_);
    // The shown note's carriers are at hand; any other note's are looked up without the lock.
    if (note == carried_) return CursorsOn(peers_, note, Now(), ring->HomeScope(), carriers_);
  }
  const std::set<vsync::ScopeID> carriers = ScopesCarrying(note);
  base::MutexLock lock(mu_);
  return CursorsOn(peers_, note, Now(), ring->HomeScope(), carriers);
}

void PresenceInNotes::ArmCursorEmit() {
  base::MutexLock lock(mu_);
  cur_seen_ = Now();
  if (emitting_ || !cursors_) return;
  emitting_ = true;
  NextCursorBeat();
}

void PresenceInNotes::EmitCursors() {
  CursorHook hook;
  vsync::NoteID shown{};
  {
    base::MutexLock lock(mu_);
    if (Now() - cur_seen_ > kCursorQuiet || !cursors_) {
      emitting_ = false;
      return;
    }
    hook = cursors_;
    if (!self_gone_) shown = self_note_;
  }
  if (shown != vsync::NoteID{}) hook(shown, NoteCursors(shown));
  NextCursorBeat();
}

// A delayed call is one of the vault's counted tasks, and none runs once the record stopped.
void PresenceInNotes::NextCursorBeat() {
  vault_.sync().clock().After(kCursorEmit, [this, alive = alive_] {
    if (*alive) EmitCursors();
  });
}

bool PresenceInNotes::EmittingForTesting() const {
  base::MutexLock lock(mu_);
  return emitting_;
}

std::pair<vsync::NoteID, std::set<vsync::ScopeID>> PresenceInNotes::CarriedForTesting() const {
  base::MutexLock lock(mu_);
  return {carried_, carriers_};
}

}  // namespace tavry::syncround
