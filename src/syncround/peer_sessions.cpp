/*
 * Keeps a vault's sessions in maps and lets entries go in two steps. Add settles under the lock
 * which session stays, then closes a replaced one and sets a watch on the new one outside it. When
 * a session ends, its watch runs Remove, which drops pending news and moves the entry to gone_.
 * Add, CloseAll and the destructor empty gone_ through TakeGone and destroy the entries without
 * the lock, because destroying a watch can wait for a callback that itself needs the lock.
 */
#include "syncround/peer_sessions.h"

#include <algorithm>

namespace tavry::syncround {

bool IsNone(const vsync::DeviceID& id) {
  return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

bool NewReplacesHeld(const vsync::DeviceID& held_initiator, const vsync::DeviceID& new_initiator) {
  const bool held_known = !IsNone(held_initiator);
  const bool new_known = !IsNone(new_initiator);
  if (!new_known) return !held_known;
  if (!held_known) return true;
  // Equal ids replace too: a held 2 gives way to a new 2 or 1, while a held 1 stays against a new
  // 2.
  return !(held_initiator < new_initiator);
}

void PendingNews::Merge(const std::vector<vsync::NoteID>& more) {
  if (full) return;
  if (more.empty()) {
    full = true;
  } else {
    for (const vsync::NoteID& note : more) {
      if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    }
    // Counted after duplicates are dropped: 20 notes named twice stay 20, while 20 and 15 distinct
    // ones make 35 and turn into a whole round.
    full = notes.size() > kMaxNewsNotes;
  }
  if (full) notes.clear();
}

bool PeerSessions::ArmNews(const vsync::Session* session, const std::vector<vsync::NoteID>& notes) {
  base::MutexLock guard(mu_);
  // An entry already there is kept and merged into, so armed is false until that entry has been
  // erased.
  auto [it, armed] = news_.try_emplace(session);
  it->second.Merge(notes);
  return armed;
}

PendingNews PeerSessions::TakeNews(const vsync::Session* session) {
  base::MutexLock guard(mu_);
  auto it = news_.find(session);
  if (it == news_.end()) return PendingNews{.full = true, .notes = {}};
  PendingNews taken = std::move(it->second);
  news_.erase(it);
  return taken;
}

PeerSessions::~PeerSessions() {
  CloseAll();
  // Catches entries that Remove put into gone_ while CloseAll was finishing. Destroying their
  // watches waits for a callback still running on another thread, which must be over before the
  // maps and the lock go away.
  std::vector<Entry> gone = TakeGone();
}

std::vector<PeerSessions::Entry> PeerSessions::TakeGone() {
  std::vector<Entry> gone;
  base::MutexLock guard(mu_);
  gone.swap(gone_);
  return gone;
}

SessionPtr PeerSessions::Add(const SessionPtr& session, const vsync::DeviceID& device) {
  std::vector<Entry> gone = TakeGone();
  const Key key{session->Scope(), device};
  const bool anon = IsNone(device);
  SessionPtr replaced;
  {
    base::MutexLock guard(mu_);
    if (anon) {
      anon_[session.get()] = Entry{session, nullptr};
    } else {
      auto it = live_.find(key);
      if (it != live_.end() && it->second.session != session) {
        if (!NewReplacesHeld(it->second.session->Initiator(), session->Initiator())) {
          return it->second.session;
        }
        replaced = it->second.session;
        gone_.push_back(std::move(it->second));
        live_.erase(it);
      }
      live_[key] = Entry{session, nullptr};
    }
  }
  if (replaced != nullptr) replaced->Close();
  Watch_(session, key, anon);
  return session;
}

void PeerSessions::Watch_(const SessionPtr& session, const Key& key, bool anon) {
  // A session that already ended runs the watch at once, here: it must not find the lock held.
  auto watch = std::make_unique<Watch>(
      session->Done(), [this, s = session.get(), key, anon] { Remove(s, key, anon); });
  base::MutexLock guard(mu_);
  Entry* entry = nullptr;
  if (anon) {
    if (auto it = anon_.find(session.get()); it != anon_.end()) entry = &it->second;
  } else if (auto it = live_.find(key); it != live_.end() && it->second.session == session) {
    entry = &it->second;
  }
  // The lock was free since Add stored the entry, so the session may have ended or been replaced,
  // or another call may have set a watch. The unused watch then goes to gone_, as it must not be
  // destroyed under the lock.
  if (entry != nullptr && entry->watch == nullptr) {
    entry->watch = std::move(watch);
  } else {
    gone_.push_back(Entry{nullptr, std::move(watch)});
  }
}

void PeerSessions::Remove(const vsync::Session* session, const Key& key, bool anon) {
  base::MutexLock guard(mu_);
  // The key is an address, which a later session may reuse, so the news must not outlive this
  // session's place in the table.
  news_.erase(session);
  if (anon) {
    if (auto it = anon_.find(session); it != anon_.end()) {
      gone_.push_back(std::move(it->second));
      anon_.erase(it);
    }
    return;
  }
  // Only this very session: a successor under the key stays.
  if (auto it = live_.find(key); it != live_.end() && it->second.session.get() == session) {
    gone_.push_back(std::move(it->second));
    live_.erase(it);
  }
}

SessionPtr PeerSessions::Get(const vsync::ScopeID& scope, const vsync::DeviceID& device) const {
  if (IsNone(device)) return nullptr;
  base::MutexLock guard(mu_);
  auto it = live_.find(Key{scope, device});
  return it == live_.end() ? nullptr : it->second.session;
}

std::map<vsync::ScopeID, std::vector<SessionPtr>> PeerSessions::ByScope() const {
  std::map<vsync::ScopeID, std::vector<SessionPtr>> out;
  base::MutexLock guard(mu_);
  for (const auto& [key, entry] : live_) out[entry.session->Scope()].push_back(entry.session);
  for (const auto& [ptr, entry] : anon_) out[entry.session->Scope()].push_back(entry.session);
  return out;
}

int PeerSessions::Count() const {
  base::MutexLock guard(mu_);
  return static_cast<int>(live_.size() + anon_.size());
}

void PeerSessions::CloseAll() {
  std::vector<SessionPtr> live, anon;
  {
    base::MutexLock guard(mu_);
    for (auto& [key, entry] : live_) {
      live.push_back(entry.session);
      gone_.push_back(std::move(entry));
    }
    for (auto& [ptr, entry] : anon_) {
      anon.push_back(entry.session);
      gone_.push_back(std::move(entry));
    }
    // Emptied before the closes below, so a Remove they set off finds none of these entries to
    // move again.
    live_.clear();
    anon_.clear();
    news_.clear();
  }
  for (const SessionPtr& s : live) s->Close();
  for (const SessionPtr& s : anon) s->Close();
  std::vector<Entry> gone = TakeGone();
}

}  // namespace tavry::syncround
