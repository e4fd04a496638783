// State: what one side of the sync protocol knows about its peer between messages. One state is
// kept per peer; the document's GenerateSyncMessage and ReceiveSyncMessage read and update it.
//
//   sync::State peer;
//   while (auto msg = doc.GenerateSyncMessage(peer)) send(msg->Encode());
//
// Byte form of Encode: the byte 0x43, then the shared heads as a hash list.
// Thread safety: none; a state belongs to the one task talking to the peer.
#ifndef TAVRY_CRDT_SYNC_STATE_H_
#define TAVRY_CRDT_SYNC_STATE_H_

#include <vector>

#include "absl/container/flat_hash_set.h"
#include "crdt/sync/message.h"

namespace tavry::crdt::sync {

// The most bytes of received changes a state holds back while their dependencies are missing.
inline constexpr size_t kMaxHeldBytes = size_t{64} << 20;

struct State {
  std::vector<ChangeHash> shared_heads{};     // heads both sides are known to have
  std::vector<ChangeHash> last_sent_heads{};  // our heads in our last message
  std::vector<ChangeHash> their_heads{};
  std::vector<ChangeHash> their_need{};
  std::vector<Have> their_have{};
  absl::flat_hash_set<ChangeHash> sent_hashes{};  // every change already sent to the peer
  bool in_flight = false;                         // a message was sent and no answer has arrived
  bool have_responded = false;                    // at least one message was sent
  bool their_heads_set = false;
  bool their_need_set = false;
  bool their_have_set = false;
  // Received changes whose dependencies have not arrived yet (a peer's filter can hide a change
  // we lack): applied once they can be, their missing dependencies asked for meanwhile.
  std::vector<Bytes> held{};

  // Keeps the shared heads only.
  void Reset();
  void SetTheirState(std::vector<ChangeHash> heads, std::vector<ChangeHash> need,
                     std::vector<Have> have);
  bool TheirHeadsKnown() const { return their_heads_set; }
  bool TheirHaveKnown() const { return their_have_set; }
  Bytes Encode() const;
};

}  // namespace tavry::crdt::sync

#endif  // TAVRY_CRDT_SYNC_STATE_H_
