// Presence in notes: which note this device is on, where its caret and selection stand and its
// pointer, told a little later and grouped as an "eph" message on every live session whose scope
// may see the note; and the same heard from the other devices, held per scope and device and
// forgotten after 45 s of silence, their pointers handed to the front end on a 33 ms beat while
// they move. Hidden or unfocused long enough, this device tells the others it left (away).
// Carets travel as stable cursors of the note's replicated document, so that each receiver maps
// them into its own copy. Nothing is stored.
//
//   presence.ReportPresence(note, 4, 9, version);   // flushed 150 ms after the last report
//   std::vector<PresenceInfo> here = presence.NotePresence(note);
//   presence.LeavePresence();                       // a departure at once
//
// A message counts only as what the session it came on proved: one whose device is not the
// session's peer (an all-zero id, this device's own, another device's) is dropped, and on a
// shared scope the user shown is the one its manifest records for the device.
//
// Thread safety: any thread while the vault is open. `mu_` guards the record and is held for
// short sections only; the caret's anchoring, encoding, sending, the hooks and the store are
// reached without it. `send_mu_` orders the sends and is taken before `mu_`, never under it. After
// Stop nothing is sent and no timer re-arms.
#ifndef TAVRY_SYNCROUND_PRESENCE_IN_NOTES_H_
#define TAVRY_SYNCROUND_PRESENCE_IN_NOTES_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_seams.h"
#include "syncround/peer_sessions.h"
#include "syncround/session_payloads.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

inline constexpr auto kPresenceFlush = std::chrono::milliseconds(150);
inline constexpr auto kPointerFlush = std::chrono::milliseconds(50);
inline constexpr auto kPresenceTick = std::chrono::seconds(5);
inline constexpr auto kReannounce = std::chrono::seconds(20);
inline constexpr auto kPeerSilence = std::chrono::seconds(45);
inline constexpr auto kCursorEmit = std::chrono::milliseconds(33);
// The emitting task ends this long after the last pointer arrived.
inline constexpr auto kCursorQuiet = std::chrono::seconds(2);
// What a peer's pointer may be: coordinates finite and within this reach of 0, at most this many
// selected ids of at most this many bytes each.
inline constexpr double kPointerReach = 1e7;
inline constexpr size_t kPointerSelMax = 32;
inline constexpr size_t kPointerSelIDMax = 64;

// A peer on a note as the front end is told of it.
struct PresenceInfo {
  std::string user, device;  // 32 lower-case hex digits each
  std::string name;
  bool claimed = false;            // the name is one the person gave themselves
  int64_t anchor = -1, head = -1;  // code points of the body; -1 when it does not resolve
  friend bool operator==(const PresenceInfo&, const PresenceInfo&) = default;
};

// A peer's live pointer on a note, as the front end is handed it.
struct CursorInfo {
  std::string device;  // 32 lower-case hex digits
  double x = 0, y = 0;
  std::vector<std::string> sel;
  friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
};

// Handed the note this device shows and the peers' pointers on it.
using CursorHook = std::function<void(const vsync::NoteID&, std::vector<CursorInfo>)>;

// A device heard on a scope, and what was heard of it last.
struct PeerKey {
  vsync::ScopeID scope{};
  vsync::DeviceID device{};
  auto operator<=>(const PeerKey&) const = default;
};
struct HeardPeer {
  PresenceMsg msg;
  std::chrono::steady_clock::time_point seen;
};
using HeardPeers = std::map<PeerKey, HeardPeer>;

// Whether a message's pointer is one this device takes: none at all, or a bounded one.
bool PointerInBounds(const PresenceMsg& msg);

// The pointers on `note` of the peers heard within 45 s of `now`, each only from a scope that
// carries the note (`home` or one of `carriers`): a member of one shared folder cannot paint a
// pointer into a note outside it. In no particular order.
std::vector<CursorInfo> CursorsOn(const HeardPeers& peers, const vsync::NoteID& note,
                                  std::chrono::steady_clock::time_point now,
                                  const vsync::ScopeID& home,
                                  const std::set<vsync::ScopeID>& carriers);

// The message `built` as it goes out on `scope` from this device (`user`, `device`); none when
// it is not sent there. The home scope hears everything; a shared scope hears a departure without
// its note, and a position only on the note `carried` when the scope is among `carriers`.
std::optional<PresenceMsg> PresenceFor(const PresenceMsg& built, const vsync::ScopeID& scope,
                                       const vsync::ScopeID& home,
                                       const std::array<uint8_t, 16>& user,
                                       const vsync::DeviceID& device, const vsync::NoteID& carried,
                                       const std::set<vsync::ScopeID>& carriers);

class PresenceInNotes {
 public:
  using Clock = std::chrono::steady_clock;

  // `vault`, `sessions` and `seams` (the vault's, whose carriage tells which shared scopes carry
  // a note) outlive the record.
  PresenceInNotes(reconcile::Coordinator& vault, PeerSessions& sessions,
                  const reconcile::VaultSeams& seams);
  ~PresenceInNotes();
  PresenceInNotes(const PresenceInNotes&) = delete;
  PresenceInNotes& operator=(const PresenceInNotes&) = delete;

  // Starts the presence loop (every 5 s: the sweep, and a flush 20 s after the last one while on
  // a note); once.
  void Start();
  // Stops the loop and the timers; nothing is sent afterwards.
  void Stop();

  // ---- This device ----
  // The caret in a note: code-point offsets of the body measured in `version` ("" when not
  // known). An unchanged report arms nothing; others flush 150 ms after the last of them.
  void ReportPresence(const vsync::NoteID& note, int64_t anchor, int64_t head,
                      const std::string& version);
  // This device left its note: a departure goes out at once.
  void LeavePresence();
  // Builds and sends this device's message now, to every scope that may see it.
  void FlushPresence();
  // A flush 150 ms from now.
  void AnnounceSoon();
  // Turning publishing off sends the departure first; turning it on sends nothing by itself.
  void SetPublishPresence(bool on);
  bool PublishPresence() const { return publish_; }
  // The pointer on a note, flushed 50 ms after the latest report (the away form while away or
  // not publishing); a pointer out of bounds is ignored. Its end, flushed at once when a pointer
  // was on.
  void ReportCursor(const vsync::NoteID& note, double x, double y, std::vector<std::string> sel);
  void ClearCursor();
  // The application became visible or hidden, the window gained or lost focus. Visible and
  // focused again ends the away state and announces this device at once; otherwise it goes away
  // once hidden for the pacing's hidden delay or unfocused for its unfocused delay, the earlier
  // when both, unless attention returns first.
  void SetPresenceVisible(bool visible);
  void PresenceFocused(bool focused);

  // ---- The peers ----
  // Called without arguments whenever the set of peers may have changed.
  void SetPresenceHook(std::function<void()> hook);
  // Handed the peers' pointers on the note this device shows every 33 ms, from the first
  // pointer that arrives until 2 s after the last.
  void SetCursorHook(CursorHook hook);
  // The pointers of the peers on the note heard within 45 s, from scopes that carry it.
  std::vector<CursorInfo> NoteCursors(const vsync::NoteID& note);
  // The peers on the note heard within 45 s, their carets resolved in this device's copy.
  std::vector<PresenceInfo> NotePresence(const vsync::NoteID& note);
  // The users (32 hex digits) of the peers on the note heard within 45 s, 45 s itself included.
  std::set<std::string> PresentUsers(const vsync::NoteID& note);
  // Whether the device, heard on `scope`, is on the note now.
  bool PeerIsOn(const vsync::ScopeID& scope, const vsync::DeviceID& device,
                const vsync::NoteID& note);
  // The live peer sessions over all scopes.
  int PresencePeers() const;
  // Hands the session's "eph" messages to OnPresence.
  void WirePresence(const SessionPtr& session);
  // One message heard on a session of `scope` with the proven peer `peer`.
  void OnPresence(std::string_view body, const vsync::ScopeID& scope, const vsync::DeviceID& peer);
  // Forgets the peers silent for more than 45 s.
  void SweepPresence();
  // The held shared scopes that carry the note, as the sharing layer counts them.
  std::set<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note) const;

  // When the last flush ran, and how many messages were heard (taken or dropped); for tests.
  Clock::time_point LastOutForTesting() const;
  int HeardForTesting() const { return heard_; }
  bool AwayForTesting() const;
  bool EmittingForTesting() const;
  // The note whose carrying scopes were looked up last, and those scopes.
  std::pair<vsync::NoteID, std::set<vsync::ScopeID>> CarriedForTesting() const;

 private:
  struct Caret {
    vsync::NoteID note{};
    int64_t anchor = -1, head = -1;
    std::string version;
    friend bool operator==(const Caret&, const Caret&) = default;
  };
  struct Anchored {
    Caret from;
    std::string anchor, head;
    bool made = false;
  };
  struct Announced {
    vsync::NoteID note{};
    bool gone = false;
    int count = -1;
  };
  // Who this device is in the vault: its user and device ids; none without an identity.
  struct Self {
    std::array<uint8_t, 16> user{};
    vsync::DeviceID device{};
  };

  std::optional<Self> Identity() const;
  void Take(std::string_view body, const vsync::ScopeID& scope, const vsync::DeviceID& peer);
  Clock::time_point Now() const;
  // Restarts the one flush timer at `delay`.
  void ArmFlush(Clock::duration delay) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void FlushDue(uint64_t gen);
  void Tick();
  // The stable cursors of the caret report, or the last ones known for its note.
  std::pair<std::string, std::string> AnchorCaret(const Caret& report);
  // Looks up the new note's carriers without the lock and keeps them while it is still shown.
  void Carry(const vsync::NoteID& note);
  // A change of attention: of visibility, else of focus.
  void Attention(bool visibility, bool on);
  // The away timer of attention change `gen` ran out.
  void GoAway(uint64_t gen);
  // The user a message's device stands for: on a shared scope the one its manifest records.
  std::array<uint8_t, 16> ShownUser(const PresenceMsg& msg, const vsync::ScopeID& scope) const;
  void ArmCursorEmit();
  void EmitCursors();
  // The emitting task's next tick, 33 ms on.
  void NextCursorBeat();
  void CallHook();

  reconcile::Coordinator& vault_;
  PeerSessions& sessions_;
  const reconcile::VaultSeams& seams_;
  // Cleared by Stop; the delayed calls hold it, so that one firing late does nothing.
  const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> publish_{true};
  std::atomic<bool> started_{false};
  std::atomic<int> heard_{0};

  mutable base::Mutex mu_;
  HeardPeers peers_ ABSL_GUARDED_BY(mu_);
  vsync::NoteID self_note_ ABSL_GUARDED_BY(mu_){};
  bool self_gone_ ABSL_GUARDED_BY(mu_) = false;
  Caret report_ ABSL_GUARDED_BY(mu_);
  bool timer_armed_ ABSL_GUARDED_BY(mu_) = false;
  Clock::time_point flush_due_ ABSL_GUARDED_BY(mu_);
  // When the armed timer fires, and which timer is the armed one.
  Clock::time_point timer_at_ ABSL_GUARDED_BY(mu_);
  uint64_t timer_gen_ ABSL_GUARDED_BY(mu_) = 0;
  Clock::time_point last_out_ ABSL_GUARDED_BY(mu_);
  Anchored anchored_ ABSL_GUARDED_BY(mu_);
  bool away_ ABSL_GUARDED_BY(mu_) = false;
  bool hidden_ ABSL_GUARDED_BY(mu_) = false, unfocused_ ABSL_GUARDED_BY(mu_) = false;
  Clock::time_point hidden_at_ ABSL_GUARDED_BY(mu_), unfocused_at_ ABSL_GUARDED_BY(mu_);
  // Every change of attention forgets the away timer armed before it.
  uint64_t attention_gen_ ABSL_GUARDED_BY(mu_) = 0;
  double cur_x_ ABSL_GUARDED_BY(mu_) = 0, cur_y_ ABSL_GUARDED_BY(mu_) = 0;
  std::vector<std::string> cur_sel_ ABSL_GUARDED_BY(mu_);
  bool cur_on_ ABSL_GUARDED_BY(mu_) = false;
  vsync::NoteID carried_ ABSL_GUARDED_BY(mu_){};
  std::set<vsync::ScopeID> carriers_ ABSL_GUARDED_BY(mu_);
  Announced announced_ ABSL_GUARDED_BY(mu_);
  // Each message is numbered as it is built; one built earlier whose anchoring took longer than
  // a later one's is never sent after it, so a departure is never followed by a stale arrival.
  uint64_t built_seq_ ABSL_GUARDED_BY(mu_) = 0;
  base::Mutex send_mu_;
  uint64_t sent_seq_ ABSL_GUARDED_BY(send_mu_) = 0;
  std::function<void()> changed_ ABSL_GUARDED_BY(mu_);
  CursorHook cursors_ ABSL_GUARDED_BY(mu_);
  bool emitting_ ABSL_GUARDED_BY(mu_) = false;
  Clock::time_point cur_seen_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_PRESENCE_IN_NOTES_H_
