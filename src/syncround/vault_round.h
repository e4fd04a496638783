// One open vault's whole-vault round with its relay node and its other devices, as a part of the
// vault over its node links: the home bucket leg and the presence question at once, then a live
// session with every device the node lists (up to 4 dialled at a time), and a keyring recovery
// through the node's recovery rendezvous when no device was reached. It also holds the live
// sessions themselves, whichever side opened them, the sessions other devices open to this one,
// the early sessions of the start, how each device was reached and when it was last seen, and the
// task that keeps this device registered at the node, the change journal that tells a device
// coming back what changed meanwhile, and the poke of devices without a session after commits.
//
//   options.attach = [&links](Coordinator& vault, VaultSeams& seams) {
//     VaultRound::AttachTo(vault, vaultlinks::VaultLinks::AttachTo(vault, links), seams);
//   };
//   base::Result<void> r = vault.sync().rounds().SyncAllFor(kReasonSyncNow, false);
//   for (const PeerLink& p : VaultRound::Of(vault)->PeerLinks()) ...
//
// A device that the home membership document shows revoked (by a revocation that verifies) gets
// no session, on either side, and is never asked for a keyring, although the keyring file lists
// it until the vault's key is rotated.
//
// Thread safety: any thread while the vault is open. `mu_` guards the stage texts only; the
// sessions, reaches and sightings keep their own locks. No lock is held across a network
// exchange. After Stop nothing new is dialled or adopted.
#ifndef TAVRY_SYNCROUND_VAULT_ROUND_H_
#define TAVRY_SYNCROUND_VAULT_ROUND_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/conn.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/bucket_link.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "syncround/carried_changes.h"
#include "syncround/change_asks.h"
#include "syncround/change_journal.h"
#include "syncround/device_seen.h"
#include "syncround/news_retries.h"
#include "syncround/node_deletion.h"
#include "syncround/orphan_settle.h"
#include "syncround/peer_reach.h"
#include "syncround/peer_sessions.h"
#include "syncround/presence_in_notes.h"
#include "syncround/scope_rounds.h"
#include "vaultlinks/vault_links.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::syncround {

inline const base::Error ErrNoConnectionFromDevice =
    base::Error::New("the node holds no connection from that device");
inline const base::Error ErrDeviceRevoked =
    base::Error::New("this device was revoked from the vault");
inline constexpr char kNoAssistant[] = "this device serves no assistant endpoints";
inline constexpr char kNoRotatedKeyring[] = "this device takes up no rotated keyring";
inline constexpr int kPeerTasks = 4;

// A live link to one of the vault's own devices.
struct PeerLink {
  vsync::DeviceID device{};
  int64_t since = 0;      // Unix ms the session began
  int64_t last_seen = 0;  // Unix ms of the last message received
  int64_t rtt_ms = 0;
};

class VaultRound final : public reconcile::VaultPart {
 public:
  // Attaches the part to `vault`, whose node links `links` and seams `seams` are; only inside
  // OpenOptions::attach. Which scopes carry a note is read from the seams when asked, so parts
  // attached after this one still answer.
  static VaultRound& AttachTo(reconcile::Coordinator& vault, vaultlinks::VaultLinks& links,
                              const reconcile::VaultSeams& seams);
  static VaultRound* Of(const reconcile::Coordinator& vault);

  VaultRound(reconcile::Coordinator& vault, vaultlinks::VaultLinks& links,
             const reconcile::VaultSeams& vault_seams);
  ~VaultRound() override;

  // ---- The round (vault_round.cpp) ----
  // The whole-vault round: the home scope's three legs over one held bucket link.
  void SyncCloud(reconcile::RoundReport& report);
  // The start's early sessions: one dialled to each present device without one and not being
  // dialled by an earlier call, 4 at a time, as counted tasks of the vault; it reports nothing.
  void ConnectPeers();

  // ---- Sessions (sessions.cpp) ----
  // The answering side of a stream another device opened for a session.
  base::Result<void> ServeConn(std::shared_ptr<base::NetConn> stream);
  // Wires the session's handlers and hands it to the table; the session to use from now on for
  // its scope and `device` (the held one when it won the tie-break), null for a revoked device
  // or once stopped (the session is closed then).
  SessionPtr AdoptSession(const SessionPtr& session, const vsync::DeviceID& device);
  // The handler for every session another device opened to this one.
  void ServeSession(const SessionPtr& session);
  // The notes of `notes` a peer on `scope` may hear of, in their order: all on the home scope,
  // else the scope's own documents and the notes it carries.
  std::vector<vsync::NoteID> NotesVisibleIn(const std::vector<vsync::NoteID>& notes,
                                            const vsync::ScopeID& scope);
  // One per live home-scope session with a device the keyring lists.
  std::vector<PeerLink> PeerLinks() const;
  PeerSessions& sessions() { return sessions_; }
  // Whether the home membership document revokes `device` by a revocation that verifies.
  bool Revoked(const vsync::DeviceID& device) const;

  // ---- The peer's assistant requests (assist_wiring.cpp) ----
  // Makes the handler of the assistant requests of one session's peer (a session serves them
  // on the home scope only).
  using AssistWiring = std::function<vsync::AssistHandler(const vsync::DeviceID& peer)>;
  // Every session adopted from now on, and every one held now, gets its handler from `wiring`;
  // without one, requests are answered with kNoAssistant.
  void SetAssistWiring(AssistWiring wiring);

  // ---- The person's hello (sessions.cpp) ----
  // What the person's own devices tell each other on a session: `wire` installs its handlers on
  // every session before it is adopted, `greet` runs once the session is the one kept for its
  // peer.
  struct PersonWiring {
    std::function<void(const SessionPtr&)> wire;
    std::function<void(const SessionPtr&)> greet;
  };
  // For every session adopted from now on, and `wire` for every one held now.
  void SetPersonWiring(PersonWiring wiring);

  // ---- News between devices (news.cpp) ----
  // Tells every live session the notes changed here, each scope only of what it may hear of.
  void NotifySessions(const std::vector<vsync::NoteID>& notes);
  // A session's incoming news: merged into its pending entry, answered once by a named round of
  // the notes, or by a whole-vault round when it named none or too many. That round joins one
  // under way or asked for, and keeps the duty gap of poke rounds, so that a peer sending
  // nameless news in a loop cannot chain rounds.
  void OnSessionNews(const vsync::Session& session, const std::weak_ptr<vsync::Session>& weak,
                     const std::vector<vsync::NoteID>& notes);
  // What the one retry of a news round asks for; the receiver of carried changes records here
  // what they brought.
  NewsRetries& retries() { return retries_; }

  // ---- Presence in notes and carried changes (presence_in_notes.h, carried_changes.h) ----
  PresenceInNotes& presence() { return notes_presence_; }
  CarriedChanges& carries() { return carries_; }
  // The changes a note lacks here, asked of the live peers (change_asks.h).
  ChangeAsks& asks() { return asks_; }
  // The buckets key rotations left behind, settled at the start of each round (orphan_settle.h).
  OrphanSettle& orphans() { return orphans_; }
  // Deleting the vault at its node, and a deletion learnt there (node_deletion.h).
  NodeDeletion& deletion() { return deletion_; }
  // Each shared scope's pass at the end of a round (scope_rounds.h).
  ScopeRounds& scopes() { return scopes_; }

  // ---- Local commits (local_commits.cpp) ----
  // Whether some device the keyring lists, other than this one, has no live home-scope session;
  // also when the keyring lists no other device (or there is no keyring).
  bool AnyDeviceWithoutSession() const;

  // ---- Reach and sightings ----
  std::vector<PeerReach> LastReach() const { return reach_.Last(); }
  std::map<vsync::DeviceID, int64_t> DeviceLastSeen() const { return seen_.All(); }
  // Records a session's start with `device` when the keyring lists it.
  void RecordDeviceSeen(const vsync::DeviceID& device);
  // The bucket-admin key a scope's manifest publishes and its generation; none (and 0) without
  // a keyring, a readable manifest, a record, or for a generation past 16 bits.
  std::pair<std::vector<uint8_t>, int> PublishedBucketAdmin(const vsync::ScopeID& scope) const;

  // ---- Keyring recovery (keyring_recovery.cpp) ----
  // Asks the devices at the vault's recovery rendezvous for their keyring, one at a time, and
  // adopts the first that is ahead; whether one was adopted. Every outcome is logged. `in_round`:
  // the caller is a round, holding the sync lock's shared side; else the adoption takes the key
  // lock itself, and no lock is held while the devices are asked.
  bool RecoverKeyringViaCloud(const std::string& address, bool in_round);
  // How many recoveries ran, for tests.
  int RecoveriesForTesting() const { return recoveries_; }

  // ---- Node presence (node_presence.cpp) ----
  // Drops the sessions and links to the node and makes the presence task register afresh.
  void ReregisterAtTheNode();
  // Makes the presence task announce and register this device's current names now, closing
  // nothing: for a rendezvous that moved with the home key, while rounds may be running.
  void AnnounceAgain();
  // This device's discovery name is registered on a live link to the vault's node.
  bool NodeLinked() const { return node_linked_; }

  // The most peer tasks that ran at once in one round, for tests.
  int PeakPeerTasksForTesting() const { return peak_peer_tasks_; }

  void Stop() override;

 private:
  struct Dialled {
    bool stream = false;
    std::optional<base::Error> stream_err, session_err;
    SessionPtr session;
  };

  void SyncCloudRound(reconcile::RoundReport& report, bool recovery, reconcile::HeldLink& held);
  // The peer leg for one device: its outcome text and whether it was reached.
  std::pair<std::string, bool> RoundWithPeer(reconcile::RoundReport& report,
                                             std::vector<PeerReach>& reaches,
                                             const vsync::DeviceID& device);
  void RunPeerLeg(reconcile::RoundReport& report, const std::vector<vsync::DeviceID>& devices,
                  std::vector<PeerReach>& reaches, std::atomic<bool>& reached);
  Dialled OpenSessionTo(const vsync::DeviceID& device);
  base::Result<SessionPtr> OpenSessionOver(std::shared_ptr<base::NetConn> stream,
                                           const vsync::DeviceID& device);
  void RoundStage(const std::string& label, std::chrono::steady_clock::time_point start);
  std::string TakeRoundStages();
  // The devices the node lists at the vault's rendezvous that this keyring lists too (the ones a
  // home session can be held with); the node's error.
  base::Result<std::vector<vsync::DeviceID>> Present(const std::string& address);
  // Every other device the keyring lists, when each has a live home-scope session: the node
  // need not be asked who is present. Nothing when one lacks a session or none is listed.
  std::optional<std::vector<vsync::DeviceID>> EveryDeviceHeld() const;

  vsync::AssistHandler AssistHandlerFor(const vsync::Session& session) const;

  void StartPresence();
  void RunNodePresence(std::stop_token stop);
  void Kick();
  // Waits up to `wait` for a kick, the session's end (when given) or the stop; which came.
  enum class Woke { kTimer, kKick, kSessionEnded, kStop };
  Woke WaitPresence(std::stop_token stop, std::chrono::steady_clock::duration wait,
                    const std::shared_ptr<cloudmux::Session>& session);

  // Offers the keyring `by` served to the vault's key work; false with the reason when it is not
  // taken up (kNoRotatedKeyring without key work).
  std::pair<bool, std::string> TryAdoptKeyringWhy(const vsync::KeyringFile& file,
                                                  const vsync::DeviceID& by, bool in_round);
  // Records how `device`'s key generation (its keyring's `key_gen`) compares with this device's,
  // naming it as the home membership does.
  void JudgeApart(uint16_t their_gen, const vsync::DeviceID& device);
  void AnswerNews(const SessionPtr& session);
  // Asks once more, after the pacing's retry delay, for notes a news round did not obtain, or
  // for a whole-vault round.
  void RetryNotesSoon(const std::vector<vsync::NoteID>& notes, const vsync::ScopeID& scope);
  void RetryNewsSoon();
  // The whole round that answers nameless news (or its retry): the round under way when one
  // is, else a poke round; `failed` is told its error.
  void WholeRoundForNews(const std::string& reason, std::function<void(const base::Error&)> failed);
  // After local commits: asks the node to poke the vault's devices without a live session, and
  // the devices on each shared scope whose own documents (who may do what there) a commit since
  // the last poke changed: other people's devices meet this one only there. The notes a scope
  // carries reach its live sessions as news instead; poking for each of them would start a whole
  // round on every member's device for every edit.
  void PokeDevices();
  // Notes the shared scope owed a poke when `note` is one of its own documents.
  void OwePokesFor(const vsync::NoteID& note);
  // The journal's part of a session adopted with a known device: its end is recorded, and the
  // notes changed since its previous end are sent to it.
  void WatchAndCatchUp(const SessionPtr& session, const vsync::DeviceID& device);
  int64_t NowMillis() const;
  bool TryDeviceForKeyring(const vsync::Hash32& rendezvous, const vsync::Keyring& ring,
                           const vsync::DeviceID& device, bool in_round);

  reconcile::Coordinator& vault_;
  vaultlinks::VaultLinks& links_;
  reconcile::SyncRounds& rounds_;
  PeerSessions sessions_;
  ReachBook reach_;
  DeviceSightings seen_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> node_linked_{false};
  std::atomic<bool> recovery_empty_said_{false};
  std::atomic<int> recoveries_{0};
  std::atomic<int> peer_tasks_{0};
  std::atomic<int> peak_peer_tasks_{0};

  base::Mutex mu_;
  std::vector<std::string> stages_ ABSL_GUARDED_BY(mu_);
  // The devices an early session is being dialled to (ConnectPeers).
  std::set<vsync::DeviceID> connecting_ ABSL_GUARDED_BY(mu_);

  NewsRetries retries_;
  ChangeJournal journal_;
  PresenceInNotes notes_presence_;
  CarriedChanges carries_{*this, vault_, links_};
  ChangeAsks asks_{*this, vault_};
  OrphanSettle orphans_{vault_, &links_.links()};
  NodeDeletion deletion_{vault_, &links_.links(), orphans_};
  ScopeRounds scopes_{vault_, links_, sessions_,
                      [this](const SessionPtr& session, const vsync::DeviceID& device) {
                        return AdoptSession(session, device);
                      },
                      orphans_.list()};

  base::Mutex poke_mu_;
  std::set<vsync::ScopeID> scopes_owed_poke_ ABSL_GUARDED_BY(poke_mu_);

  base::Mutex kick_mu_;
  base::StopCondVar kicked_cv_;
  bool kicked_ ABSL_GUARDED_BY(kick_mu_) = false;
  std::atomic<bool> presence_started_{false};
  std::atomic<std::shared_ptr<const AssistWiring>> assist_wiring_;
  std::atomic<std::shared_ptr<const PersonWiring>> person_wiring_;
  std::jthread presence_;
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_VAULT_ROUND_H_
