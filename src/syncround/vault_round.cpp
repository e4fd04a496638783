// The whole-vault round's legs: the home bucket and the presence question at once, then the
// devices the node lists, and a keyring recovery when none was reached.
#include "syncround/vault_round.h"

#include <fmt/format.h>

#include <algorithm>
#include <semaphore>

#include "base/clock.h"
#include "base/context.h"
#include "base/log.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"
#include "vsync/session/session.h"

namespace tavry::syncround {
namespace {

using reconcile::HeldLink;
using reconcile::RoundReport;
using Steady = std::chrono::steady_clock;

int64_t MillisSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

// The count `peak` reached, raised to `now` when that is higher.
void RaisePeak(std::atomic<int>& peak, int now) {
  // A failed exchange reloads `seen`, so the condition is tested against the newest peak. With a
  // peak of 3 and `now` 5, a thread that stores 6 in between ends this loop without a write, and
  // the peak never goes down.
  int seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

VaultRound& VaultRound::AttachTo(reconcile::Coordinator& vault, vaultlinks::VaultLinks& links,
                                 const reconcile::VaultSeams& seams) {
  // The vault takes ownership of the part, and the reference returned is to the object it holds.
  return vault.Attach(std::make_unique<VaultRound>(vault, links, seams));
}

VaultRound* VaultRound::Of(const reconcile::Coordinator& vault) { return vault.Find<VaultRound>(); }

VaultRound::VaultRound(reconcile::Coordinator& vault, vaultlinks::VaultLinks& links,
                       const reconcile::VaultSeams& vault_seams)
    : vault_(vault),
      links_(links),
      rounds_(vault.sync().rounds()),
      seen_(vault.Root() + "/.tavry"),
      journal_(vault.Root() + "/.tavry"),
      notes_presence_(vault, sessions_, vault_seams) {
  // The journal is loaded before any hook is set, since the committed and arrived hooks write to
  // it.
  journal_.Load(NowMillis());
  reconcile::RoundSeams& seams = rounds_.seams();
  seams.body.Set([this](RoundReport& report) { SyncCloud(report); });
  seams.sessions.Set([this] { return sessions_.Count(); });
  seams.connect_peers.Set([this] { ConnectPeers(); });
  seams.close_sessions.Set([this] { sessions_.CloseAll(); });
  seams.serve_conn.Set([this](std::shared_ptr<base::NetConn> stream) {
    if (auto served = ServeConn(std::move(stream)); !served.ok()) {
      vlog::Debugf("[sync] serving a device session: {}", served.error().Text());
    }
  });
  seams.revoked.Set([this](const vsync::DeviceID& device) { return Revoked(device); });
  seams.peer_refused.Set(
      [](const base::Error& err) { return base::Is(err, vsync::ErrSessionRefused); });
  seams.start_presence.Set([this] { StartPresence(); });
  // A local commit is journalled and then owes the other devices a poke; an arrival below is
  // journalled and passed to the retries, but owes none.
  seams.committed.Set([this](const vsync::NoteID& note) {
    journal_.RecordChanged({note}, NowMillis());
    OwePokesFor(note);
  });
  seams.arrived.Set([this](const std::vector<vsync::NoteID>& notes) {
    journal_.RecordChanged(notes, NowMillis());
    retries_.Arrived(notes);
  });
  seams.poke.Set([this] { PokeDevices(); });
  seams.settle_orphans.Set([this](const std::string& url) { orphans_.Settle(url); });
  seams.carry.Set([this](const std::vector<vsync::NoteID>& notes) { carries_.CarryNews(notes); });
  seams.published.Set([this](const std::string& payload, const vsync::DeviceID& sender) {
    // A payload that comes in after Stop has begun is dropped.
    if (!stopped_) carries_.OnPublished(sender, payload);
  });
  seams.presence_attention.Set([this](bool focused) { notes_presence_.PresenceFocused(focused); });
  vault.live().SetPresenceHook(
      [this](int64_t anchor, int64_t head, const std::string& version, const vsync::NoteID& note) {
        // The hook delivers the note last, while ReportPresence takes it first.
        notes_presence_.ReportPresence(note, anchor, head, version);
      });
  notes_presence_.Start();
  vault.sync().SetNewsHook(
      [this](const std::vector<vsync::NoteID>& notes) { NotifySessions(notes); });
  // The cloud may have started before the start_presence hook was set, and then nothing else here
  // would start the presence task.
  if (vault.sync().cloud().CloudStarted()) StartPresence();
}

// The hooks live in the vault's objects and nearly all capture `this`, so each one set in the
// constructor is cleared here. A hook added there needs its line here too, or it would keep a
// pointer to a destroyed object.
VaultRound::~VaultRound() {
  reconcile::RoundSeams& seams = rounds_.seams();
  for (auto* hook : {&seams.connect_peers, &seams.close_sessions, &seams.start_presence}) {
    hook->Set(nullptr);
  }
  seams.body.Set(nullptr);
  seams.sessions.Set(nullptr);
  seams.serve_conn.Set(nullptr);
  seams.revoked.Set(nullptr);
  seams.peer_refused.Set(nullptr);
  seams.committed.Set(nullptr);
  seams.arrived.Set(nullptr);
  seams.poke.Set(nullptr);
  seams.settle_orphans.Set(nullptr);
  seams.carry.Set(nullptr);
  seams.published.Set(nullptr);
  seams.presence_attention.Set(nullptr);
  vault_.live().SetPresenceHook(nullptr);
  vault_.sync().SetNewsHook(nullptr);
}

void VaultRound::Stop() {
  // Set before anything is closed, so that the legs and AdoptSession see it: a session added after
  // CloseAll below is then ended by AdoptSession's second check.
  stopped_ = true;
  // The presence task and the rounds may wait on the node; the links stop after this part.
  links_.CutShort();
  // The stop request and the wake-up come before the join, which would otherwise wait for a task
  // still asleep on the condition variable or busy with the node.
  presence_.request_stop();
  notes_presence_.Stop();
  kicked_cv_.NotifyAll();
  if (presence_.joinable()) presence_.join();
  // Before the sessions end, so that the journal holds the ends of earlier sessions only.
  journal_.Save();
  sessions_.CloseAll();
}

void VaultRound::RoundStage(const std::string& label, Steady::time_point start) {
  // The text, with its elapsed time, is built before the lock is taken, as the legs call this from
  // several threads at once.
  std::string stage = fmt::format("{} {}ms", label, MillisSince(start));
  base::MutexLock guard(mu_);
  stages_.push_back(std::move(stage));
}

std::string VaultRound::TakeRoundStages() {
  std::vector<std::string> taken;
  {
    base::MutexLock guard(mu_);
    // The swap empties the list for the next round in the same locked step, so a stage is handed
    // out once. A round without stages gives an empty string.
    taken.swap(stages_);
  }
  return fmt::format("{}", fmt::join(taken, ", "));
}

// The body of a whole round. One link is held across the home bucket's round and the shared
// scopes, and released after both. Without permission to sync, or without a node address, the
// round ends here with nothing reported.
void VaultRound::SyncCloud(RoundReport& report) {
  reconcile::NodeSync& sync = vault_.sync();
  if (!vault_.records().SyncAllowed() || stopped_) return;
  const std::string address = sync.CloudSnapshot().address;
  if (address.empty()) return;
  orphans_.Settle(address);
  reconcile::HomeRound& home = sync.home_round();
  HeldLink held = home.Hold(address);
  SyncCloudRound(report, true, held);
  if (!stopped_) scopes_.SyncScopes(held);
  home.Release(std::move(held));
  report.SetStages(TakeRoundStages());
  // What the node gave damaged is refused every round until a peer gives it whole.
  if (!stopped_) asks_.AskSoon();
}

// Asks the node who is present and keeps the devices this keyring also lists, leaving out this
// one. If the node shows A, B and X, this device is A and the keyring lists A and B, the result is
// B. Without a keyring the result is empty, not an error; a failed question is passed on as its
// error.
base::Result<std::vector<vsync::DeviceID>> VaultRound::Present(const std::string& address) {
  const reconcile::NodeSync::NodeSnapshot snap = vault_.sync().CloudSnapshot();
  TAVRY_ASSIGN_OR_RETURN(
      std::vector<cloudproto::PeerInfo> peers,
      links_.links().CloudPresence(address, snap.id, snap.device, links_.Stopping()));
  // A home session is held only with a device this keyring lists, one of this person's: another
  // person's device at the same bucket would refuse this one, and this one it, so it is not
  // dialled and its absence is no failure of the round. Its changes come through the bucket.
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::vector<vsync::DeviceWrap> listed =
      ring != nullptr ? ring->File().devices : std::vector<vsync::DeviceWrap>{};
  std::vector<vsync::DeviceID> out;
  for (const cloudproto::PeerInfo& p : peers) {
    const bool mine = std::any_of(listed.begin(), listed.end(), [&](const vsync::DeviceWrap& d) {
      return d.device_id == p.device;
    });
    if (p.device != snap.device && mine) out.push_back(p.device);
  }
  return out;
}

// Answers the presence question from the session table when it can. With three devices listed,
// both others must have a live session; if one is lacking the result is nullopt and the node is
// asked. A keyring that lists just this device also gives nullopt, not an empty list.
std::optional<std::vector<vsync::DeviceID>> VaultRound::EveryDeviceHeld() const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return std::nullopt;
  std::vector<vsync::DeviceID> held;
  for (const vsync::DeviceWrap& d : ring->File().devices) {
    if (d.device_id == ring->device_id()) continue;
    SessionPtr live = sessions_.Get(ring->HomeScope(), d.device_id);
    if (live == nullptr || !live->Stats().live) return std::nullopt;
    held.push_back(d.device_id);
  }
  if (held.empty()) return std::nullopt;
  return held;
}

// Runs the bucket leg beside the presence question, then the peer leg. When no peer was reached,
// which includes an empty presence list, it tries to recover the keyring, and a success runs the
// round once more with `recovery` false, so the recursion is at most one deep.
void VaultRound::SyncCloudRound(RoundReport& report, bool recovery, HeldLink& held) {
  reconcile::HomeRound& home = vault_.sync().home_round();
  const std::string address = vault_.sync().CloudSnapshot().address;
  if (address.empty()) return;
  base::Result<std::vector<vsync::DeviceID>> present = base::Error::New("not asked");
  {
    // The thread is joined at the end of this block, so the bucket's leg is finished before peers
    // are dialled, and its references to locals stay valid.
    std::jthread bucket_leg([&] {
      if (home.Limited()) return;
      const auto start = Steady::now();
      // The counts are running totals, so the difference around the call gives this leg's share:
      // 40 stats before and 52 after are shown as 12.
      const auto [stats, packs] = home.StoreCounts();
      report.Report(home.OverHeld(held, &report));
      const auto [stats_after, packs_after] = home.StoreCounts();
      RoundStage(fmt::format("bucket ({} stat(s), {} pack open(s))", stats_after - stats,
                             packs_after - packs),
                 start);
    });
    const auto start = Steady::now();
    // This `held` is the list of devices and hides the link of the same name; the bucket leg above
    // uses the link.
    if (std::optional<std::vector<vsync::DeviceID>> held = EveryDeviceHeld()) {
      present = *std::move(held);
    } else {
      present = Present(address);
      RoundStage("presence", start);
    }
  }
  // A node that cannot say who is present gives no peer leg and no recovery, and no error.
  if (!present.ok()) return;

  std::vector<PeerReach> reaches;
  std::atomic<bool> reached{false};
  RunPeerLeg(report, *present, reaches, reached);
  // The reaches of this pass are stored even when the list is empty, before a recovery may start a
  // second pass that stores its own.
  reach_.Set(reaches, base::NowUnixMillis());
  if (reached || !recovery || stopped_) return;
  if (RecoverKeyringViaCloud(address, /*in_round=*/true)) SyncCloudRound(report, false, held);
}

// Visits the devices in parallel, at most kPeerTasks at a time, and returns when all started tasks
// have ended. `reaches` is in order of completion, not of `devices`, and a revoked device gets no
// entry in it.
void VaultRound::RunPeerLeg(RoundReport& report, const std::vector<vsync::DeviceID>& devices,
                            std::vector<PeerReach>& reaches, std::atomic<bool>& reached) {
  base::Mutex reach_mu;
  // Declared ahead of `tasks`, as is the mutex, so that the threads are joined before what they
  // use is destroyed.
  std::counting_semaphore<kPeerTasks> slots(kPeerTasks);
  std::vector<std::jthread> tasks;
  for (const vsync::DeviceID& device : devices) {
    if (stopped_) break;
    if (Revoked(device)) {
      vlog::Debugf("[sync] device {} was revoked: no session", vsync::ShortHex(device));
      // A session that began before the revocation ends here.
      const vsync::ScopeID home = vault_.sync().CurrentKeyring()->HomeScope();
      if (SessionPtr held = sessions_.Get(home, device)) held->Close();
      continue;
    }
    // The slot is taken on the calling thread, so the loop itself waits when all are busy and no
    // thread is created just to queue.
    slots.acquire();
    // The device is captured by value, since the loop moves on while the task runs.
    tasks.emplace_back([&, device] {
      RaisePeak(peak_peer_tasks_, ++peer_tasks_);
      const auto start = Steady::now();
      // Each task collects into its own list and takes the lock for the append alone, not for the
      // length of a dial.
      std::vector<PeerReach> mine;
      const auto [outcome, ok] = RoundWithPeer(report, mine, device);
      std::string stage = outcome;
      for (const PeerReach& r : mine) {
        if (!r.reached && !r.detail.empty()) stage += " (" + r.detail + ")";
      }
      {
        base::MutexLock guard(reach_mu);
        reaches.insert(reaches.end(), mine.begin(), mine.end());
      }
      if (ok) reached = true;
      RoundStage(fmt::format("peer {} {}", vsync::ShortHex(device), stage), start);
      --peer_tasks_;
      slots.release();
    });
  }
  tasks.clear();  // joins them all
}

// Returns the outcome's wording for the stage line and whether the device counts as reached. An
// open live session is enough and nothing is dialled; an entry in the table that is no longer live
// is dialled anew.
std::pair<std::string, bool> VaultRound::RoundWithPeer(RoundReport& report,
                                                       std::vector<PeerReach>& reaches,
                                                       const vsync::DeviceID& device) {
  const vsync::ScopeID home = vault_.sync().CurrentKeyring()->HomeScope();
  if (SessionPtr live = sessions_.Get(home, device); live != nullptr && live->Stats().live) {
    reaches.push_back({device, true, kViaOpen, "", 0});
    return {"held", true};
  }
  Dialled dialled = OpenSessionTo(device);
  // Only a session that failed on an open stream is an error of the round. A device with no stream
  // is merely unreached, and its reason goes into the reach detail.
  if (dialled.session_err) report.Report(*dialled.session_err);
  if (!dialled.stream || dialled.session_err) {
    reaches.push_back(
        {device, false, "", ExplainUnreached(dialled.stream_err, dialled.session_err), 0});
    return {"unreached", false};
  }
  rounds_.state().NoteApart(std::nullopt, vault_.sync().clock().Now(), device);
  reaches.push_back({device, true, kViaNode, "", 0});
  return {"dialed through the node", true};
}

// Fills in one of three results: no stream, with stream_err; a stream whose session failed, with
// session_err; or both open. The stream is closed here on each failure after it was obtained.
VaultRound::Dialled VaultRound::OpenSessionTo(const vsync::DeviceID& device) {
  Dialled out;
  std::shared_ptr<cloudmux::Stream> stream = links_.StreamTo(device);
  if (stream == nullptr) {
    out.stream_err = ErrNoConnectionFromDevice;
    return out;
  }
  // This byte goes ahead of the session's own traffic, so it must be written before
  // OpenSessionOver.
  const char code = 'S';
  if (auto wrote = stream->Write(std::string_view(&code, 1)); !wrote.ok()) {
    (void)stream->Close();
    out.stream_err = wrote.error();
    return out;
  }
  // The sighting is recorded once the byte is written, so a device that then refuses the session
  // still counts as seen.
  RecordDeviceSeen(device);
  out.stream = true;
  base::Result<SessionPtr> session = [&] {
    // The dial can block on the peer, and closing the stream when the links stop is what ends the
    // wait. The guard lives just as long as the dial, so a later stop does not close an adopted
    // session's stream through it.
    base::OnStop cut_short(links_.Stopping(), [&stream] { (void)stream->Close(); });
    return OpenSessionOver(stream, device);
  }();
  if (!session.ok()) {
    (void)stream->Close();
    out.session_err = session.error();
    return out;
  }
  out.session = *std::move(session);
  return out;
}

// Opens sessions ahead of the first round without waiting for them: each dial is a background task
// of the vault. A failure to learn who is present ends the call quietly.
void VaultRound::ConnectPeers() {
  const std::string address = vault_.sync().CloudSnapshot().address;
  if (address.empty() || !vault_.records().SyncAllowed() || stopped_) return;
  const auto start = Steady::now();
  base::Result<std::vector<vsync::DeviceID>> present = Present(address);
  if (!present.ok()) return;
  const vsync::ScopeID home = vault_.sync().CurrentKeyring()->HomeScope();
  // Shared ownership, because the background tasks may outlive this call.
  auto slots = std::make_shared<std::counting_semaphore<kPeerTasks>>(kPeerTasks);
  for (const vsync::DeviceID& device : *present) {
    // Any session in the table is enough to skip the device here, live or not, unlike in
    // RoundWithPeer.
    if (sessions_.Get(home, device) != nullptr || Revoked(device)) continue;
    // A second session dialled while the first is opening would replace it, and what the other
    // device named at the first one's start would go with it.
    if (base::MutexLock lock(mu_); !connecting_.insert(device).second) continue;
    vault_.Background([this, slots, device, start] {
      // The slot is taken inside the task, so the loop above never blocks; the stop is checked
      // after the wait, which may have been long.
      slots->acquire();
      if (!stopped_) {
        Dialled dialled = OpenSessionTo(device);
        if (dialled.stream && !dialled.session_err) {
          base::Logf("[sync] opened a session to device {} in {}ms, before the first round",
                     vsync::ShortHex(device), MillisSince(start));
        }
      }
      slots->release();
      base::MutexLock lock(mu_);
      // Erased whether or not the dial succeeded, so that a later call can try the device again.
      connecting_.erase(device);
    });
  }
}

}  // namespace tavry::syncround
