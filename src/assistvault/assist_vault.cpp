/*
 * Connects a vault to the assistant: it keeps shared endpoints as JSON records in the vault
 * settings and carries asks between devices over their live sessions. An outgoing ask goes from
 * TransportTo through AssistRelay to SessionTo, which uses a held session or prompts a sync round
 * and waits for one. An incoming ask enters through the handler WireAssist gives the round part,
 * runs as counted background work and reaches the installed server by way of Serve. Stop ends both
 * directions through one stop source.
 */
#include "assistvault/assist_vault.h"

#include <algorithm>

#include "base/any_stop.h"
#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "syncround/vault_round.h"
#include "vaultlinks/vault_links.h"

namespace tavry::assistvault {
namespace {

// Within the 6 seconds of kSessionWait this gives about 24 looks.
constexpr auto kLookEvery = std::chrono::milliseconds(250);

// The first `n` characters of the text, or all of it.
std::string_view Head(std::string_view text, size_t n) { return text.substr(0, n); }

}  // namespace

// The length is checked before the copy because the id is a fixed-size array that a longer text
// would overrun.
base::Result<vsync::DeviceID> DeviceIDFromHex(std::string_view text) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(text);
  if (!bytes) return base::Error::New("a device id is written in hexadecimal digits");
  vsync::DeviceID id{};
  if (bytes->size() != id.size()) return base::Error::New(kNotADeviceID);
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

// The vault owns the part, and the wiring holds a plain reference to it, which Stop takes out
// again. Without a round part nothing is wired, and HeldSessionTo finds no sessions either.
AssistVault& AssistVault::AttachTo(reconcile::Coordinator& vault, Roster roster) {
  AssistVault& part = vault.Attach(std::make_unique<AssistVault>(vault, std::move(roster)));
  if (syncround::VaultRound* round = syncround::VaultRound::Of(vault)) {
    round->SetAssistWiring([&part](const vsync::DeviceID& peer) { return part.WireAssist(peer); });
  }
  return part;
}

AssistVault* AssistVault::Of(const reconcile::Coordinator& vault) {
  return vault.Find<AssistVault>();
}

AssistVault::AssistVault(reconcile::Coordinator& vault, Roster roster)
    : vault_(vault), roster_(std::move(roster)) {}

AssistVault::~AssistVault() = default;

// The wiring goes first, so the round gets no more handlers from here; the stop request then
// reaches asks waiting in SessionTo and those running in Serve, since both join this source to
// their own.
void AssistVault::Stop() {
  if (syncround::VaultRound* round = syncround::VaultRound::Of(vault_)) {
    round->SetAssistWiring(nullptr);
  }
  stopping_.request_stop();
}

// ---- Shared endpoints ----

assist::Offer AssistVault::AssistOffer() {
  assist::Offer offer;
  offer.allow_remote = true;
  // Taken before the settings are opened, so the roster's callbacks do not run inside the edit.
  const std::vector<std::string> owners = Owners();
  // An edit used as a read: the callback returns false because it changes nothing.
  auto read = vault_.records().EditVaultSettings([&](crdt::Doc& doc) -> base::Result<bool> {
    // Asks first whether the setting exists, so a vault that never set it keeps the default of
    // true.
    if (notedoc::SettingValue(doc, kAllowRemoteKey)) {
      offer.allow_remote = notedoc::VaultSettingBool(doc, kAllowRemoteKey);
    }
    for (const std::string& key : notedoc::VaultSettingKeys(doc)) {
      if (!key.starts_with(kSharedPrefix)) continue;
      // A record that does not parse, has no endpoint id, names a sharer who is not an owner now
      // or is not usable is skipped alone; the rest of the offer stands.
      base::Result<assist::Shared> shared = assist::ParseShared(notedoc::VaultSetting(doc, key));
      if (!shared.ok() || shared->endpoint.id.empty()) continue;
      if (std::find(owners.begin(), owners.end(), shared->shared_by) == owners.end()) continue;
      if (!assist::Usable(*shared)) continue;
      offer.shared.push_back(*std::move(shared));
    }
    return false;
  });
  // Builds a fresh offer, so nothing gathered before the failure is returned.
  if (!read.ok()) return {.shared = {}, .allow_remote = true};
  std::sort(offer.shared.begin(), offer.shared.end(),
            [](const assist::Shared& a, const assist::Shared& b) {
              return a.endpoint.id < b.endpoint.id;
            });
  return offer;
}

base::Result<void> AssistVault::ShareAssistEndpoint(assist::Endpoint endpoint) {
  // Other devices dial only servers outside their own network; one on this machine or its
  // network is reached through this device.
  if (!assist::IsRemote(endpoint)) endpoint.relay = true;
  assist::Shared record;
  record.endpoint = std::move(endpoint);
  record.shared_by = SelfUserID();
  record.via = "direct";
  // A relayed record names this device, which others must ask; a direct one keeps its base URL and
  // key, because the other devices dial the server themselves.
  if (record.endpoint.relay) {
    record.via = "device";
    record.device = SelfDeviceHex();
    // Neither the address nor the key leaves the serving device.
    record.endpoint.base_url.clear();
    record.endpoint.key.clear();
    // Without a device id nobody could find the serving device, so nothing is written.
    if (record.device.empty()) return base::Error::New(kNoIdentity);
  }
  record.endpoint.shared = false;
  base::JsonWriter w;
  assist::WriteJson(w, record);
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  // One key for each endpoint id: sharing the same endpoint again replaces its record, and
  // UnshareAssistEndpoint builds the same key to delete it.
  const std::string key = kSharedPrefix + record.endpoint.id;
  return vault_.records().EditVaultSettings(
      [&](crdt::Doc& doc) { return notedoc::SetVaultSetting(doc, key, text); });
}

base::Result<void> AssistVault::UnshareAssistEndpoint(std::string_view id) {
  const std::string key = kSharedPrefix + std::string(id);
  return vault_.records().EditVaultSettings(
      [&](crdt::Doc& doc) { return notedoc::DeleteVaultSetting(doc, key); });
}

base::Result<void> AssistVault::SetAssistAllowRemote(bool allow) {
  return vault_.records().EditVaultSettings(
      [&](crdt::Doc& doc) { return notedoc::SetVaultSettingBool(doc, kAllowRemoteKey, allow); });
}

// ---- Identity ----

std::vector<Member> AssistVault::Members() const {
  return roster_.members ? roster_.members() : std::vector<Member>{};
}

std::vector<std::string> AssistVault::Owners() const {
  std::vector<std::string> owners;
  for (const Member& m : Members()) {
    // Members who left can still be listed, so the role alone is not enough.
    if (m.role == "owner" && m.removed_at == 0) owners.push_back(m.id);
  }
  return owners;
}

std::string AssistVault::SelfUserID() const {
  return roster_.self_user ? roster_.self_user() : std::string();
}

bool AssistVault::IsOwner() const {
  const std::string self = SelfUserID();
  // Before the user id is known the answer is no, even if a member record had an empty id.
  if (self.empty()) return false;
  for (const Member& m : Members()) {
    if (m.id == self && m.role == "owner" && m.removed_at == 0) return true;
  }
  return false;
}

std::string AssistVault::MemberName(std::string_view id) const {
  for (const Member& m : Members()) {
    if (m.id == id) return m.name.empty() ? m.fingerprint : m.name;
  }
  // Eight characters are needed for two full groups: "abcdef0123" becomes "abcd ef01", while an id
  // of up to seven is returned whole.
  if (id.size() > 7) return std::string(Head(id, 4)) + " " + std::string(id.substr(4, 4));
  return std::string(id);
}

std::string AssistVault::VaultIDHex() const { return base::Hex(vault_.VaultId()); }

std::string AssistVault::SelfDeviceHex() const {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  return ring == nullptr ? std::string() : base::Hex(ring->device_id());
}

std::string AssistVault::AssistDeviceName(std::string_view id) const {
  base::Result<vsync::DeviceID> device = DeviceIDFromHex(id);
  // A text that is no device id and a missing keyring both end here, before the roster is asked.
  if (!device.ok() || vault_.sync().CurrentKeyring() == nullptr) return "another device";
  if (roster_.devices) {
    for (const NamedDevice& d : roster_.devices()) {
      if (d.id == *device && !d.name.empty()) return d.name;
    }
  }
  return "device " + std::string(Head(id, 8));
}

// ---- Relayed asks ----

bool AssistVault::AssistRelayReachable(std::string_view device) const {
  base::Result<vsync::DeviceID> id = DeviceIDFromHex(device);
  if (!id.ok()) return false;
  // True without any session, although AssistRelay answers ErrNotOffered for this device.
  if (*id == vault_.DeviceId()) return true;
  return HeldSessionTo(*id) != nullptr;
}

// Looks through the sessions of every scope and passes over those already ending, which may still
// be listed. Null also when the vault has no round part.
syncround::SessionPtr AssistVault::HeldSessionTo(const vsync::DeviceID& device) const {
  syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
  if (round == nullptr) return nullptr;
  for (const auto& [scope, sessions] : round->sessions().ByScope()) {
    for (const syncround::SessionPtr& session : sessions) {
      if (session->PeerDevice() == device && !session->Done().stop_requested()) return session;
    }
  }
  return nullptr;
}

// Runs in the background, so the caller can start looking for a session at once. Both results are
// dropped: success shows only as a session that HeldSessionTo finds.
void AssistVault::PromptDevices() {
  vault_.Background([this] {
    const reconcile::NodeSync::NodeSnapshot snap = vault_.sync().CloudSnapshot();
    vaultlinks::VaultLinks* links = vaultlinks::VaultLinks::Of(vault_);
    if (!snap.address.empty() && links != nullptr) {
      (void)links->links().CloudPoke(snap.address, snap.id, snap.device);
    }
    (void)vault_.sync().rounds().SyncAllFor(reconcile::kReasonAssistRelay, false);
  });
}

// Prompts once, then polls. Null means that the time ran out, the asker gave up or the vault is
// stopping; AssistRelay reports all three as ErrDeviceOffline.
syncround::SessionPtr AssistVault::SessionTo(const base::Context& ctx,
                                             const vsync::DeviceID& device) {
  if (syncround::SessionPtr held = HeldSessionTo(device)) return held;
  PromptDevices();
  const auto until = std::chrono::steady_clock::now() + kSessionWait;
  // Joins the asker's stop with the vault's, so closing the vault does not have to sit out the
  // wait.
  base::AnyStop stop(ctx.stop, stopping_.get_token());
  while (std::chrono::steady_clock::now() < until) {
    if (!base::SleepCtx(stop.Token(), kLookEvery) || ctx.Done()) return nullptr;
    if (syncround::SessionPtr held = HeldSessionTo(device)) return held;
  }
  return nullptr;
}

base::Result<void> AssistVault::AssistRelay(const base::Context& ctx, std::string_view device,
                                            const assist::RelayAsk& ask,
                                            const DeltaHandler& on_delta) {
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceID id, DeviceIDFromHex(device));
  if (id == vault_.DeviceId()) return assist::ErrNotOffered;
  syncround::SessionPtr session = SessionTo(ctx, id);
  if (session == nullptr) return assist::ErrDeviceOffline;
  const std::string request = assist::EncodeRelayAsk(ask);
  base::Result<void> streamed =
      session->AssistStream(ctx, request, [&](std::string_view part) -> base::Result<void> {
        // A part that cannot be decoded, or an error from on_delta, is returned to the session as
        // the failure of this part.
        TAVRY_ASSIGN_OR_RETURN(assist::RelayDelta delta, assist::DecodeRelayDelta(part));
        return on_delta(delta);
      });
  if (streamed.ok()) return streamed;
  const base::Error& err = streamed.error();
  // The text is compared as well, so an error that carries only the message of ErrNoAssistant
  // counts too.
  if (base::Is(err, vsync::ErrNoAssistant) || err.Text() == vsync::ErrNoAssistant.Text()) {
    return assist::ErrDeviceOffline;
  }
  // Only a session that itself failed means an offline device. After the asker's own cancel, or an
  // error while the session is sound, the original error is passed on.
  if (!ctx.Done() && session->Err()) {
    base::Logf("[assist] the session to device {} ended under a relayed ask: {}",
               base::Hex(std::span(id.data(), 4)), err.Text());
    return assist::ErrDeviceOffline;
  }
  return streamed;
}

// Converts between the two error styles: an optional error from on_part becomes a Result for
// AssistRelay, and back. The returned function owns its device text but holds a plain pointer to
// this object, so it must not be called after the part is gone.
assist::RelayTransport AssistVault::TransportTo(std::string device) {
  return [this, device = std::move(device)](
             const base::Context& ctx, const assist::RelayAsk& ask,
             const assist::RelayPartHandler& on_part) -> std::optional<base::Error> {
    base::Result<void> relayed =
        AssistRelay(ctx, device, ask, [&](const assist::RelayDelta& d) -> base::Result<void> {
          if (std::optional<base::Error> err = on_part(d)) return *err;
          return {};
        });
    if (relayed.ok()) return std::nullopt;
    return relayed.error();
  };
}

// Applies to asks that arrive later; a running one keeps the copy Serve took.
void AssistVault::SetAssistServer(AssistServer server) {
  base::MutexLock lock(mu_);
  server_ = std::move(server);
}

// ---- The serving side ----

vsync::AssistHandler AssistVault::WireAssist(const vsync::DeviceID& peer) {
  return [this, peer](std::stop_token cancel, std::string_view payload,
                      vsync::AssistSend send) -> base::Result<void> {
    // Counted, so that the vault's close waits for the asks it cancels.
    base::Result<void> served = base::Error::New(syncround::kNoAssistant);
    if (!vault_.BackgroundWait([&] { served = Serve(peer, cancel, payload, send); })) {
      return base::Error::New(syncround::kNoAssistant);
    }
    return served;
  };
}

// Checks and counts under one lock, so two asks arriving together cannot both take the last place.
// With two asks each from two devices all 4 places are taken, and a third device is turned away.
bool AssistVault::Admit(const vsync::DeviceID& peer) {
  base::MutexLock lock(mu_);
  int& mine = serving_[peer];
  if (mine >= kServedPerDevice || serving_all_ >= kServedInAll) {
    // The lookup above created an entry of zero for a new peer; removing it keeps only devices
    // with running asks in the map.
    if (mine == 0) serving_.erase(peer);
    return false;
  }
  ++mine;
  ++serving_all_;
  return true;
}

// Must follow each successful Admit exactly once; an extra call would push the counts below zero
// and let later asks past the limits.
void AssistVault::Release(const vsync::DeviceID& peer) {
  base::MutexLock lock(mu_);
  --serving_all_;
  if (--serving_[peer] == 0) serving_.erase(peer);
}

base::Result<void> AssistVault::Serve(const vsync::DeviceID& peer, std::stop_token cancel,
                                      std::string_view payload, const vsync::AssistSend& send) {
  AssistServer server;
  {
    base::MutexLock lock(mu_);
    // Copied so that the server runs without the lock, which Admit and Release also take.
    server = server_;
  }
  if (!server) return base::Error::New(syncround::kNoAssistant);
  // Decoded before Admit, so a malformed ask takes no place.
  TAVRY_ASSIGN_OR_RETURN(assist::RelayAsk ask, assist::DecodeRelayAsk(payload));
  // Being busy is sent as a final answer part with a message and code, so the asker gets it
  // through its delta handler; the ask fails here only if the send does.
  if (!Admit(peer)) {
    assist::RelayDelta busy;
    busy.done = true;
    busy.err = kBusy;
    busy.code = assist::RelayCode(assist::ErrUnreachable);
    return send(assist::EncodeRelayDelta(busy));
  }
  // Must live until the server returns, because the context uses its token.
  base::AnyStop stop(std::move(cancel), stopping_.get_token());
  const base::Context ctx{stop.Token()};
  base::Result<void> served = server(ctx, std::move(ask), [&](const assist::RelayDelta& delta) {
    return send(assist::EncodeRelayDelta(delta));
  });
  // Reached whether the server returned success or an error, so the place is given back either
  // way.
  Release(peer);
  return served;
}

}  // namespace tavry::assistvault
