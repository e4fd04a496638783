// Asking the devices of the live sessions for the changes a note lacks here: a change the node
// keeps a damaged or swapped copy of is refused every round, and what builds on it stays out of
// the note, for as long as the node keeps that copy. After each round and when a session comes
// up, the notes so short of a change are asked of the peers that signed their held changes (of
// every peer that may see the note when none of those is on a session): the request names each
// note with the heads stored here and the changes it lacks, and the answer carries those the peer
// stores and what it stores beyond the heads. What comes back passes the store's whole ingest
// like any carried change, so a peer that lies gains nothing. The named changes the answering
// side gives also go to the node again with its next push, so that the node's bad copy is put
// over where its bucket takes a put of a key it holds (the home bucket; a shared scope's push
// sends only what lies beyond the bases its bucket holds).
//
//   asks.Wire(session);         // this side answers the session's peer
//   asks.AskSoon();             // after a round: a counted task asks whoever may help
//
// Bounds: at most kAskNotes notes of at most kAskKeys named changes per request, an answer of at
// most kAskBudget bytes of chunks (what would pass it waits for a later ask), and each note asked
// of one peer at most once per kAskAgainMs; at most kSendAgainKeys changes sent to the node again
// within any kAskAgainMs, each once. A peer hears only of the notes its session's scope
// may see, and is given nothing else.
//
// Thread safety: any thread while the vault is open; `mu_` guards the pacing only and is never
// held across a request.
#ifndef TAVRY_SYNCROUND_CHANGE_ASKS_H_
#define TAVRY_SYNCROUND_CHANGE_ASKS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/session_store.h"
#include "syncround/peer_sessions.h"
#include "syncround/session_payloads.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

class VaultRound;

inline constexpr size_t kAskNotes = 32;
inline constexpr size_t kAskKeys = 256;
inline constexpr size_t kAskBudget = size_t{2} << 20;
inline constexpr int64_t kAskAgainMs = 15'000;
inline constexpr size_t kSendAgainKeys = 64;

class ChangeAsks {
 public:
  // `round` (its sessions, scope visibility and carries) and `vault` outlive the asks.
  ChangeAsks(VaultRound& round, reconcile::Coordinator& vault) : round_(round), vault_(vault) {}
  ChangeAsks(const ChangeAsks&) = delete;
  ChangeAsks& operator=(const ChangeAsks&) = delete;

  // Installs the answering side on the session; the hook holds no reference to it.
  void Wire(const SessionPtr& session);
  // On a counted task of the vault: the notes short of a change asked of the live peers that may
  // hold it, then what came back applied.
  void AskSoon();

  // The answer to a peer on `scope`: of each asked note it may see, the named changes stored here
  // and those beyond the heads the ask names. A malformed ask is an error.
  base::Result<std::string> Answer(const vsync::ScopeID& scope, std::string_view ask);

 private:
  // One pass of AskSoon's on the caller's thread; the notes that took in a chunk.
  std::vector<vsync::NoteID> AskNow();
  // The notes of `notes` to ask `peer` now, at most kAskNotes; each is marked asked of it.
  std::vector<vsync::NoteID> Due(const std::vector<vsync::NoteID>& notes,
                                 const vsync::DeviceID& peer, int64_t now);
  // The notes may be asked of `peer` again at once.
  void Unmark(const std::vector<vsync::NoteID>& notes, const vsync::DeviceID& peer);
  // Of the keys, those not sent again within kAskAgainMs go to the node with the next push, while
  // fewer than kSendAgainKeys were.
  void SendAgain(std::vector<vsync::ChunkKey> keys, int64_t now);
  // One request to the session's peer for what `short_of` says each of `notes` lacks; the notes
  // of its answer that took in a chunk.
  std::vector<vsync::NoteID> AskPeer(
      const SessionPtr& session, const std::vector<vsync::NoteID>& notes,
      const std::map<vsync::NoteID, reconcile::SessionStore::ShortOf>& short_of);

  VaultRound& round_;
  reconcile::Coordinator& vault_;

  // The passes asked for and not yet begun, counting the one running.
  std::atomic<int> wanted_{0};
  base::Mutex mu_;
  // When each note was last asked of each peer (Unix ms of the sync clock).
  std::map<std::pair<vsync::NoteID, vsync::DeviceID>, int64_t> asked_ ABSL_GUARDED_BY(mu_);
  // When each chunk was last sent to the node again for an asking peer.
  std::map<vsync::ChunkKey, int64_t> sent_again_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_CHANGE_ASKS_H_
