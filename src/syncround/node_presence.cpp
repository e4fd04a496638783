// Node presence: this device announced under the vault's two rendezvous ids and its two names
// registered on the node's link, again every 240 s, after a kick, and 5 s after the link was lost.
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"

namespace tavry::syncround {
namespace {

constexpr auto kRenew = std::chrono::seconds(240);
constexpr auto kRetry = std::chrono::seconds(5);
// How often a wait looks at the link's session, which signals its end to no one.
constexpr auto kSessionLook = std::chrono::milliseconds(100);

}  // namespace

void VaultRound::StartPresence() {
  if (stopped_ || presence_started_.exchange(true)) return;
  presence_ = std::jthread([this](std::stop_token stop) { RunNodePresence(stop); });
}

void VaultRound::Kick() {
  {
    base::MutexLock guard(kick_mu_);
    kicked_ = true;
  }
  kicked_cv_.NotifyAll();
}

void VaultRound::AnnounceAgain() {
  if (presence_started_) Kick();
}

void VaultRound::ReregisterAtTheNode() {
  sessions_.CloseAll();
  reconcile::RoundSeams& seams = rounds_.seams();
  const std::string address = vault_.sync().CloudSnapshot().address;
  if (!address.empty()) seams.close_mux_at(address);
  seams.close_blob_link();
  if (presence_started_) Kick();
}

VaultRound::Woke VaultRound::WaitPresence(std::stop_token stop,
                                          std::chrono::steady_clock::duration wait,
                                          const std::shared_ptr<cloudmux::Session>& session) {
  const auto until = std::chrono::steady_clock::now() + wait;
  base::MutexLock guard(kick_mu_);
  while (true) {
    if (stop.stop_requested()) return Woke::kStop;
    if (kicked_ || vault_.sync().cloud().TakePresenceKick()) {
      kicked_ = false;
      return Woke::kKick;
    }
    if (session != nullptr && session->WaitDone(std::chrono::steady_clock::now())) {
      return Woke::kSessionEnded;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return Woke::kTimer;
    const auto step = session != nullptr
                          ? std::min<std::chrono::steady_clock::duration>(until - now, kSessionLook)
                          : until - now;
    kicked_cv_.WaitFor(guard, stop, step,
                       [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(kick_mu_) { return kicked_; });
  }
}

void VaultRound::RunNodePresence(std::stop_token stop) {
  reconcile::SyncStateTrack& state = rounds_.state();
  bool linked_before = false;
  while (!stop.stop_requested()) {
    const reconcile::NodeSync::NodeSnapshot snap = vault_.sync().CloudSnapshot();
    const reconcile::NodeSync::NodeSnapshot recovery = vault_.sync().RecoverySnapshot();
    if (snap.address.empty()) {
      if (WaitPresence(stop, kRetry, nullptr) == Woke::kStop) return;
      continue;
    }
    nodelinks::NodeLinks& node = links_.links();
    (void)node.CloudAnnounce(snap.address, snap.id, snap.device, links_.Stopping());
    (void)node.CloudAnnounce(snap.address, recovery.id, snap.device, links_.Stopping());
    std::shared_ptr<cloudmux::Session> session = links_.Register();
    if (session == nullptr) {
      node_linked_ = false;
      state.ControlLinkChanged(false);
      if (WaitPresence(stop, kRetry, nullptr) == Woke::kStop) return;
      continue;
    }
    (void)links_.RegisterAt(recovery.id);
    const bool was = node_linked_.exchange(true);
    state.ControlLinkChanged(true);
    if (!was) {
      // What was committed while no link stood reaches the node now.
      vault_.sync().PushOwed();
      // Nothing told this device what the others did while the link was down: their news found
      // no session to it and their pokes no registration here.
      if (linked_before) {
        rounds_.SchedulePokeSync(reconcile::kReasonNodeBack);
      } else {
        // The start's dial of the present devices may have run before this device, or one that
        // started with it, was registered here: each would wait for its next periodic round for
        // a session. Dialled now, at least one of two such devices finds the other registered.
        vault_.Background([this] { ConnectPeers(); });
      }
      linked_before = true;
    }
    switch (WaitPresence(stop, kRenew, session)) {
      case Woke::kStop:
        return;
      case Woke::kTimer:
      case Woke::kKick:
        continue;
      case Woke::kSessionEnded:
        if (vault_.sync().CloudSnapshot().address != snap.address) continue;
        node_linked_ = false;
        state.ControlLinkChanged(false);
        if (WaitPresence(stop, kRetry, nullptr) == Woke::kStop) return;
        continue;
    }
  }
}

}  // namespace tavry::syncround
