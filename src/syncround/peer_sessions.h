// The live device sessions of one vault, whichever side opened them: one per scope and known
// peer device, plus the sessions whose peer is not known. When two devices dial each other at
// once the table keeps the session that the device of the smaller id opened, whatever the order
// in which the two arrive; a session that ends leaves the table by itself, and the end of a
// replaced session never removes its successor.
//
//   PeerSessions table;
//   std::shared_ptr<vsync::Session> kept = table.Add(session, peer);   // null: the held one won
//   auto live = table.Get(scope, peer);
//   table.CloseAll();                                                  // pause, close, new node
//
// Sessions are never ended while the table's lock is held; a session the table lets go of is
// destroyed on a later call (Add, CloseAll, the destructor), never on the session's own thread.
//
// Thread safety: every member may be called from any thread; `mu_` is held for map work only.
#ifndef TAVRY_SYNCROUND_PEER_SESSIONS_H_
#define TAVRY_SYNCROUND_PEER_SESSIONS_H_

#include <map>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"
#include "vsync/session/session.h"

namespace tavry::syncround {

using SessionPtr = std::shared_ptr<vsync::Session>;

// Whether a device or scope id names none: sixteen zero bytes.
bool IsNone(const vsync::DeviceID& id);

// Which of two sessions for one scope and device stays, by the ids of the devices that dialled
// them (none: not known): a known initiator beats an unknown one, the smaller known one wins,
// and otherwise the newer replaces the held one.
bool NewReplacesHeld(const vsync::DeviceID& held_initiator, const vsync::DeviceID& new_initiator);

inline constexpr size_t kMaxNewsNotes = 32;

// The notes a news message names: none (a whole round) past kMaxNewsNotes, which the receiver
// would answer with a whole round anyway.
inline std::vector<vsync::NoteID> NewsOf(std::vector<vsync::NoteID> notes) {
  if (notes.size() > kMaxNewsNotes) notes.clear();
  return notes;
}

// News received on one session and not yet answered: the distinct notes named, in order of
// arrival, or a whole-vault round (`full`) once it named nothing or more than 32 notes.
struct PendingNews {
  bool full = false;
  std::vector<vsync::NoteID> notes;
  // Merges one message's notes.
  void Merge(const std::vector<vsync::NoteID>& more);
};

class PeerSessions {
 public:
  PeerSessions() = default;
  ~PeerSessions();
  PeerSessions(const PeerSessions&) = delete;
  PeerSessions& operator=(const PeerSessions&) = delete;

  // Records the session under its scope and `device` (none: among the anonymous ones) and gives
  // the session the table holds for them afterwards: this one, or the held one that won the
  // tie-break (this one is then not recorded; the caller ends it). A held session that lost is
  // ended.
  SessionPtr Add(const SessionPtr& session, const vsync::DeviceID& device);
  // The live session for the scope and device; anonymous sessions are never given.
  SessionPtr Get(const vsync::ScopeID& scope, const vsync::DeviceID& device) const;
  // Every session under its own scope: the named ones, then the anonymous ones.
  std::map<vsync::ScopeID, std::vector<SessionPtr>> ByScope() const;
  // Named and anonymous sessions.
  int Count() const;
  // Ends every session held now; sessions added meanwhile stay.
  void CloseAll();

  // Merges news that came on `session` into its pending entry; true when the entry is new, so
  // that the caller starts the one answer for it.
  bool ArmNews(const vsync::Session* session, const std::vector<vsync::NoteID>& notes);
  // Takes the session's entry; a whole-vault round when there is none (the session ended).
  PendingNews TakeNews(const vsync::Session* session);

 private:
  struct Key {
    vsync::ScopeID scope{};
    vsync::DeviceID dev{};
    auto operator<=>(const Key&) const = default;
  };
  using Watch = std::stop_callback<std::function<void()>>;
  struct Entry {
    SessionPtr session;
    std::unique_ptr<Watch> watch;
  };

  void Watch_(const SessionPtr& session, const Key& key, bool anon);
  void Remove(const vsync::Session* session, const Key& key, bool anon);
  // Takes what the table let go of, to destroy outside the lock.
  std::vector<Entry> TakeGone();

  mutable base::Mutex mu_;
  std::map<Key, Entry> live_ ABSL_GUARDED_BY(mu_);
  std::map<const vsync::Session*, Entry> anon_ ABSL_GUARDED_BY(mu_);
  std::vector<Entry> gone_ ABSL_GUARDED_BY(mu_);
  std::map<const vsync::Session*, PendingNews> news_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_PEER_SESSIONS_H_
