// The assistant's side of an open vault: the endpoints members share with it (records in the
// vault-settings document), who this person and device are, and asks for an endpoint another
// device serves, carried over the live device session with that device; the incoming ones go to
// the relay server the shell installs.
//
//   AssistVault& assist = AssistVault::AttachTo(vault, roster);   // after the vault's round part
//   TAVRY_RETURN_IF_ERROR(assist.ShareAssistEndpoint(endpoint));
//   RelayClient client(id, assist.TransportTo(device_hex));      // an endpoint served elsewhere
//
// Only an owner's records count: a record by a removed member, or one a non-owner wrote into the
// settings, is left out of the offer, so the vault's passages never go to it.
//
// Thread safety: every member from any thread while the vault is open. `mu_` guards the server
// slot and the serving counts only; no lock is held while an ask runs.
#ifndef TAVRY_ASSISTVAULT_ASSIST_VAULT_H_
#define TAVRY_ASSISTVAULT_ASSIST_VAULT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assist/relay.h"
#include "assist/settings.h"
#include "base/context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_part.h"
#include "syncround/peer_sessions.h"
#include "vsync/ids/ids.h"
#include "vsync/session/session.h"

namespace tavry::assistvault {

inline constexpr char kSharedPrefix[] = "assist.shared.";
inline constexpr char kAllowRemoteKey[] = "assist.allowRemote";
inline constexpr char kNoIdentity[] =
    "this device cannot serve an endpoint before it has an identity";
inline constexpr char kNotADeviceID[] = "not a device id";
inline constexpr char kBusy[] = "the serving device is busy";

// Relayed asks served at once for one asking device, and in all.
inline constexpr int kServedPerDevice = 2;
inline constexpr int kServedInAll = 4;
// How long a relayed ask waits for a session to the serving device, looking again and again.
inline constexpr std::chrono::seconds kSessionWait{6};

// One member of the vault as the membership records show them.
struct Member {
  std::string id;  // the user id, 32 lower-case hex digits
  std::string name, fingerprint, role;
  int64_t removed_at = 0;  // Unix ms; 0 while a member
  bool is_self = false;
};

struct NamedDevice {
  vsync::DeviceID id{};
  std::string name;
};

// Who the vault's people and devices are, asked afresh each time.
struct Roster {
  std::function<std::string()> self_user;  // this person's user id in hex; empty before known
  std::function<std::vector<Member>()> members;
  std::function<std::vector<NamedDevice>()> devices;
};

// Sends one answer part to the asking device.
using RelaySend = std::function<base::Result<void>(const assist::RelayDelta&)>;
// Serves one relayed ask: the session's context (ended when the asker stops or the session ends).
using AssistServer =
    std::function<base::Result<void>(const base::Context&, assist::RelayAsk, const RelaySend&)>;
using DeltaHandler = std::function<base::Result<void>(const assist::RelayDelta&)>;

// The device id the text names: the hex decoder's error, or kNotADeviceID for another length.
base::Result<vsync::DeviceID> DeviceIDFromHex(std::string_view text);

class AssistVault final : public reconcile::VaultPart {
 public:
  // Attaches the part to `vault`, whose round part is attached already; only inside
  // OpenOptions::attach.
  static AssistVault& AttachTo(reconcile::Coordinator& vault, Roster roster);
  static AssistVault* Of(const reconcile::Coordinator& vault);

  AssistVault(reconcile::Coordinator& vault, Roster roster);
  ~AssistVault() override;

  // ---- Shared endpoints ----
  // The owners' records, sorted by endpoint id, and the allow-remote switch (true unless the
  // vault says otherwise); none, and true, when the settings cannot be read.
  assist::Offer AssistOffer();
  // Writes one of this device's endpoints as shared by this person; a local or relayed one is
  // served by this device ("via" "device", neither base URL nor key written). The same text as
  // stored commits nothing.
  base::Result<void> ShareAssistEndpoint(assist::Endpoint endpoint);
  base::Result<void> UnshareAssistEndpoint(std::string_view id);
  base::Result<void> SetAssistAllowRemote(bool allow);

  // ---- Identity ----
  std::string SelfUserID() const;
  bool IsOwner() const;
  // The member's name, else the fingerprint; an unknown id as "abcd efgh".
  std::string MemberName(std::string_view id) const;
  std::string VaultIDHex() const;
  // Empty without a keyring.
  std::string SelfDeviceHex() const;
  // The device's name, "device " and 8 hex digits without one, "another device" for no id.
  std::string AssistDeviceName(std::string_view id) const;

  // ---- Relayed asks ----
  // This device, or one a live session leads to now.
  bool AssistRelayReachable(std::string_view device) const;
  // Carries the ask to `device` and hands every part that comes back to `on_delta`. Without a
  // session within 6 s (a round prompted meanwhile), or when the session fails under the ask:
  // ErrDeviceOffline. ErrNotOffered for this very device.
  base::Result<void> AssistRelay(const base::Context& ctx, std::string_view device,
                                 const assist::RelayAsk& ask, const DeltaHandler& on_delta);
  // AssistRelay as the relay client's transport.
  assist::RelayTransport TransportTo(std::string device);
  // Installs the server of the asks other devices send here.
  void SetAssistServer(AssistServer server);

  void Stop() override;

 private:
  vsync::AssistHandler WireAssist(const vsync::DeviceID& peer);
  base::Result<void> Serve(const vsync::DeviceID& peer, std::stop_token cancel,
                           std::string_view payload, const vsync::AssistSend& send);
  // Counts one more ask served for `peer`; false when it is over a limit.
  bool Admit(const vsync::DeviceID& peer);
  void Release(const vsync::DeviceID& peer);
  syncround::SessionPtr HeldSessionTo(const vsync::DeviceID& device) const;
  syncround::SessionPtr SessionTo(const base::Context& ctx, const vsync::DeviceID& device);
  void PromptDevices();
  std::vector<Member> Members() const;
  // The user ids of the members who are owners now.
  std::vector<std::string> Owners() const;

  reconcile::Coordinator& vault_;
  const Roster roster_;
  std::stop_source stopping_;

  base::Mutex mu_;
  AssistServer server_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::DeviceID, int> serving_ ABSL_GUARDED_BY(mu_);
  int serving_all_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::assistvault

#endif  // TAVRY_ASSISTVAULT_ASSIST_VAULT_H_
