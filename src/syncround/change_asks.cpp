#include "syncround/change_asks.h"

#include <algorithm>
#include <chrono>

#include "base/context.h"
#include "base/log.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

// Long enough for a peer to read a full answer from its disk on a loaded machine; a peer gone
// silent ends its session sooner.
constexpr auto kAskWait = std::chrono::seconds(30);

vsync::NoteID NoteOf(const CarriedNote& carried) { return vsync::NoteID(carried.note); }

// Whether any of `signers` is the peer of one of `sessions`.
bool AnySignerOn(const std::set<vsync::DeviceID>& signers,
                 const std::vector<SessionPtr>& sessions) {
  return std::any_of(sessions.begin(), sessions.end(), [&](const SessionPtr& session) {
    return signers.count(session->PeerDevice()) != 0;
  });
}

}  // namespace

void ChangeAsks::Wire(const SessionPtr& session) {
  session->OnChunkAsk(
      [this, scope = session->Scope()](std::string_view ask) { return Answer(scope, ask); });
}

void ChangeAsks::AskSoon() {
  // One pass at a time; one asked for while a pass runs (a session just come up, say) follows it.
  if (wanted_.fetch_add(1) != 0) return;
  vault_.Background([this] {
    if (!vault_.WaitSettled()) {
      wanted_ = 0;
      return;
    }
    for (int taken = wanted_.load(); taken != 0; taken = wanted_.fetch_sub(taken) - taken) {
      (void)AskNow();
    }
  });
}

std::vector<vsync::NoteID> ChangeAsks::AskNow() {
  const std::map<vsync::NoteID, reconcile::SessionStore::ShortOf> short_of =
      vault_.sync().session_store().NotesShortOfChanges();
  if (short_of.empty()) return {};
  std::vector<vsync::NoteID> notes;
  for (const auto& [note, what] : short_of) notes.push_back(note);
  const int64_t now = vault_.sync().clock().UnixMillis();
  std::set<vsync::NoteID> landed;
  for (const auto& [scope, sessions] : round_.sessions().ByScope()) {
    const std::vector<vsync::NoteID> visible = round_.NotesVisibleIn(notes, scope);
    for (const SessionPtr& session : sessions) {
      // A note is asked of the peers that signed its held changes, or of every peer when none of
      // those is on a session here.
      std::vector<vsync::NoteID> theirs;
      for (const vsync::NoteID& note : visible) {
        const std::set<vsync::DeviceID>& signers = short_of.at(note).signers;
        if (signers.count(session->PeerDevice()) != 0 || !AnySignerOn(signers, sessions)) {
          theirs.push_back(note);
        }
      }
      const std::vector<vsync::NoteID> due = Due(theirs, session->PeerDevice(), now);
      if (due.empty()) continue;
      for (const vsync::NoteID& note : AskPeer(session, due, short_of)) landed.insert(note);
    }
  }
  std::vector<vsync::NoteID> out(landed.begin(), landed.end());
  if (out.empty()) return out;
  if (auto applied = vault_.incoming().ApplyChanged(out); !applied.ok()) {
    base::Logf("[sync] applying the changes peers gave for {} note(s) failed: {}", out.size(),
               applied.error().Text());
  }
  return out;
}

std::vector<vsync::NoteID> ChangeAsks::Due(const std::vector<vsync::NoteID>& notes,
                                           const vsync::DeviceID& peer, int64_t now) {
  base::MutexLock guard(mu_);
  std::erase_if(asked_, [&](const auto& entry) { return now - entry.second >= kAskAgainMs; });
  std::vector<vsync::NoteID> out;
  for (const vsync::NoteID& note : notes) {
    if (out.size() == kAskNotes) break;
    if (asked_.emplace(std::make_pair(note, peer), now).second) out.push_back(note);
  }
  return out;
}

void ChangeAsks::Unmark(const std::vector<vsync::NoteID>& notes, const vsync::DeviceID& peer) {
  base::MutexLock guard(mu_);
  for (const vsync::NoteID& note : notes) asked_.erase(std::make_pair(note, peer));
}

void ChangeAsks::SendAgain(std::vector<vsync::ChunkKey> keys, int64_t now) {
  {
    base::MutexLock guard(mu_);
    std::erase_if(sent_again_,
                  [&](const auto& entry) { return now - entry.second >= kAskAgainMs; });
    std::vector<vsync::ChunkKey> fresh;
    for (const vsync::ChunkKey& key : keys) {
      if (sent_again_.size() >= kSendAgainKeys) break;
      if (sent_again_.emplace(key, now).second) fresh.push_back(key);
    }
    keys = std::move(fresh);
  }
  if (keys.empty()) return;
  vault_.sync().session_store().SendAgain(keys);
  vault_.sync().PushCommittedSoon();
}

std::vector<vsync::NoteID> ChangeAsks::AskPeer(
    const SessionPtr& session, const std::vector<vsync::NoteID>& notes,
    const std::map<vsync::NoteID, reconcile::SessionStore::ShortOf>& short_of) {
  reconcile::SessionStore& store = vault_.sync().session_store();
  std::vector<CarriedNote> asked;
  std::set<vsync::NoteID> named;
  for (const vsync::NoteID& note : notes) {
    base::Result<vsync::Heads> haves = store.Haves(note);
    if (!haves.ok()) continue;
    CarriedNote ask;
    std::copy(note.begin(), note.end(), ask.note.begin());
    // The answer is taken in only on heads all held here, and a sampled ancestor of a change
    // stored without what it builds on may be just what is missing.
    for (const vsync::Hash32& head : *haves) {
      if (store.HoldsAll({head}, note)) ask.base.push_back(head);
    }
    for (const vsync::Hash32& hash : short_of.at(note).wanted) {
      if (ask.keys.size() == kAskKeys) break;
      ask.keys.push_back(WireKey({note, hash}));
    }
    asked.push_back(std::move(ask));
    named.insert(note);
  }
  base::Result<std::string> payload = EncodeCarried(std::move(asked));
  if (!payload.ok() || named.empty()) return {};
  const std::string peer = vsync::ShortHex(session->PeerDevice());
  base::Context ctx;
  ctx.deadline = base::Context::Clock::now() + kAskWait;
  base::Result<std::string> answer = session->AskChunks(ctx, *payload);
  if (!answer.ok()) {
    vlog::Debugf("[sync] device {} gave nothing for {} note(s) short of a change: {}", peer,
                 named.size(), answer.error().Text());
    // A build that serves no asks stays paced; a session that ended is no answer, and the one
    // that replaces it may be asked at once.
    if (!base::Is(answer.error(), vsync::ErrNoChunkAnswers)) Unmark(notes, session->PeerDevice());
    return {};
  }
  base::Result<std::vector<CarriedNote>> given = DecodeCarried(*answer);
  if (!given.ok()) {
    base::Logf("[sync] device {} answered an ask for changes with what does not read: {}", peer,
               given.error().Text());
    return {};
  }
  // Only what was asked for is taken in; the rest of an answer is the peer's business.
  std::erase_if(*given, [&](const CarriedNote& c) { return named.count(NoteOf(c)) == 0; });
  std::vector<vsync::NoteID> landed;
  {
    reconcile::SyncLock::Shared keys = vault_.sync_lock().Share();
    landed = round_.carries().AbsorbCarried(*given);
  }
  if (!landed.empty()) {
    base::Logf("[sync] device {} gave what {} of {} note(s) lacked here", peer, landed.size(),
               named.size());
  }
  return landed;
}

base::Result<std::string> ChangeAsks::Answer(const vsync::ScopeID& scope, std::string_view ask) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<CarriedNote> asked, DecodeCarried(ask));
  if (asked.size() > kAskNotes) asked.resize(kAskNotes);
  std::vector<vsync::NoteID> notes;
  for (const CarriedNote& c : asked) notes.push_back(NoteOf(c));
  const std::vector<vsync::NoteID> visible = round_.NotesVisibleIn(notes, scope);
  const std::set<vsync::NoteID> may(visible.begin(), visible.end());
  reconcile::SessionStore& store = vault_.sync().session_store();
  std::vector<CarriedNote> out;
  std::vector<vsync::ChunkKey> named_here;
  size_t taken = 0;
  bool full = false;
  for (CarriedNote& c : asked) {
    const vsync::NoteID note = NoteOf(c);
    if (full || may.count(note) == 0) continue;
    // The keys named first, then what the asker's heads lack; a key of another note is no key
    // of this one.
    std::vector<vsync::ChunkKey> keys;
    for (size_t k = 0; k < c.keys.size() && k < kAskKeys; ++k) {
      if (c.keys[k].note == c.note) keys.push_back({note, c.keys[k].hash});
    }
    const size_t named = keys.size();
    if (base::Result<std::vector<vsync::ChunkKey>> missing = store.MissingFor(c.base, note);
        missing.ok()) {
      for (const vsync::ChunkKey& key : *missing) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      }
    }
    CarriedNote given;
    given.note = c.note;
    given.base = std::move(c.base);
    for (size_t k = 0; k < keys.size(); ++k) {
      const vsync::ChunkKey& key = keys[k];
      base::Result<std::vector<uint8_t>> bytes = store.ChunkBytes(key);
      if (!bytes.ok()) continue;  // not held here
      if (taken + bytes->size() > kAskBudget) {
        full = true;
        break;
      }
      taken += bytes->size();
      if (k < named) named_here.push_back(key);
      given.keys.push_back(WireKey(key));
      given.chunks.push_back(std::move(*bytes));
    }
    if (!given.keys.empty()) out.push_back(std::move(given));
  }
  vlog::Debugf("[sync] a peer on scope {} asked for the changes of {} note(s); {} given",
               vsync::ShortHex(scope), asked.size(), out.size());
  // What the asker lacks by name, the node may keep a bad copy of.
  SendAgain(std::move(named_here), vault_.sync().clock().UnixMillis());
  return EncodeCarried(std::move(out));
}

}  // namespace tavry::syncround
