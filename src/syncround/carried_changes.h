// Changes carried through the node to the peers on a note: right after local commits (once the
// news pacing has passed) the new chunks of the committed notes are read from the store and
// published through the vault's multiplexed link to the devices of the live sessions whose
// presence shows them on one of those notes; a device that receives such a frame takes the
// chunks straight into its store and applies the notes. News and rounds bring everything anyway:
// a carry only makes it quicker, and nothing of it is retried.
//
//   carries.CarryNews(committed);                  // the news pacing's carry
//   carries.OnPublished(sender, payload);           // a frame another device published to us
//
// The first time a note is considered after the vault opened nothing is carried for it: its
// heads are remembered, and the next commit is carried from them. A carry holds at most 131,072
// bytes of chunks; a note that would pass that is left out whole, its remembered heads kept.
//
// Thread safety: any thread while the vault is open; `carried_mu_` is held for one map access.
#ifndef TAVRY_SYNCROUND_CARRIED_CHANGES_H_
#define TAVRY_SYNCROUND_CARRIED_CHANGES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "reconcile/coordinator/coordinator.h"
#include "syncround/peer_sessions.h"
#include "syncround/session_payloads.h"
#include "vaultlinks/vault_links.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {

class VaultRound;

inline constexpr size_t kCarryBudget = 131'072;

// The wire form of a chunk's key.
CarriedKey WireKey(const vsync::ChunkKey& key);

class CarriedChanges {
 public:
  // `round` (its sessions, presence, news retries and scope visibility), `vault` and `links`
  // outlive the carries.
  CarriedChanges(VaultRound& round, reconcile::Coordinator& vault, vaultlinks::VaultLinks& links);
  CarriedChanges(const CarriedChanges&) = delete;
  CarriedChanges& operator=(const CarriedChanges&) = delete;

  // The notes committed since the last carry, to the peers on them, scope by scope: all of them
  // on the home scope, on another only those it may see.
  void CarryNews(const std::vector<vsync::NoteID>& notes);
  // One scope's carry to the peers of its sessions that are on at least one of the notes.
  void PublishCarried(const std::vector<SessionPtr>& sessions,
                      const std::vector<vsync::NoteID>& notes, const vsync::ScopeID& scope);
  // The carried list of the notes that `wanted` keeps, within the budget; remembered heads move
  // for every note put in.
  std::vector<CarriedNote> CarryFor(const std::vector<vsync::NoteID>& notes,
                                    const std::function<bool(const vsync::NoteID&)>& wanted);

  struct Chunks {
    std::vector<gob::Bytes> bytes;
    size_t total = 0;
  };
  // The stored bytes of each key in order; none when one cannot be read or `taken` plus these
  // would pass the budget.
  std::optional<Chunks> ReadChunks(const std::vector<vsync::ChunkKey>& keys, size_t taken);
  std::optional<vsync::Heads> CarriedHeads(const vsync::NoteID& note) const;
  void RememberCarried(const vsync::NoteID& note, const vsync::Heads& heads);

  // A frame another device published to this vault, on a counted task of the vault: absorbed
  // once the vault has settled, and the notes that landed applied.
  void OnPublished(const vsync::DeviceID& sender, const std::string& payload);
  // Takes in the chunks of each carried note whose base the store holds; the notes of which at
  // least one chunk was taken in, in payload order. A note whose keys and chunks differ in
  // number, or with a key of another note, is dropped before anything of it is taken in.
  std::vector<vsync::NoteID> AbsorbCarried(const std::vector<CarriedNote>& notes);

 private:
  // The name this device publishes under on the scope: the rendezvous and its device id there.
  std::optional<std::pair<vsync::Hash32, vsync::DeviceID>> SenderName(
      const vsync::ScopeID& scope) const;

  VaultRound& round_;
  reconcile::Coordinator& vault_;
  vaultlinks::VaultLinks& links_;

  mutable base::Mutex carried_mu_;
  std::map<vsync::NoteID, vsync::Heads> carried_ ABSL_GUARDED_BY(carried_mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_CARRIED_CHANGES_H_
