// Pairing a new device from the page: the link on the device in use, the join on the new one.
#include "tavry/host/identity/pairing.h"

#include "cloudproto/pairing.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/pair_link.h"
#include "tavry/host/vault_service.h"

namespace tavry {

base::Result<std::string> DevicePairing::StartPairing(const HostCall& call) {
  std::string node = CloudUrl();
  int port = 0;
  std::optional<vsync::VaultID> first;
  if (auto c = host_.CoordinatorOf(call)) {
    first = c->VaultId();
    // The WebSocket port belongs to the vault's own node, so the two are replaced together; with
    // the default node it stays 0. The vault id is set either way, so a vault without a node is
    // still passed on.
    if (std::string own = c->sync().cloud().CloudURL(); !own.empty()) {
      node = own;
      port = c->sync().cloud().CloudWSPort();
    }
  }
  if (node.empty()) return base::Error::New(kSyncNotAvailable);
  TAVRY_ASSIGN_OR_RETURN(std::string code,
                         host_.identity().StartDevicePairingAt(node, port, first));
  return PairLinkText({code, node, port, ""});
}

void DevicePairing::StopPairing(const std::string& link) {
  // Nothing is remembered from StartPairing: the code to end is read back out of the link itself.
  if (std::optional<PairLink> parsed = ParsePairLink(link)) {
    host_.identity().StopDevicePairing(parsed->code);
  }
}

PairingCodeLife DevicePairing::CodeLife() {
  return {std::chrono::duration_cast<std::chrono::milliseconds>(cloudproto::kPairingHostingLife)
              .count(),
          cloudproto::kMaxPairingTries};
}

bool DevicePairing::PairsViaCloud(const HostCall& call) {
  // When the call has a coordinator, its own node alone decides: a vault without one answers false
  // even if a default node is set. The default counts just for calls without a coordinator.
  if (auto c = host_.CoordinatorOf(call)) return !c->sync().cloud().CloudURL().empty();
  return !CloudUrl().empty();
}

base::Result<VaultInfo> DevicePairing::PairDevice(const HostCall& call, const std::string& text) {
  std::optional<PairLink> link = ParsePairLink(text);
  if (!link) return base::Error::New("that is not a pairing code");
  const std::string node = link->node.empty() ? CloudUrl() : link->node;
  if (node.empty()) return base::Error::New(kSyncNotAvailable);
  TAVRY_ASSIGN_OR_RETURN(Paired paired, host_.identity().PairDeviceViaCloud(
                                            node, link->ws_port, link->code, DeviceLabel().label));
  // Sent as soon as the join has succeeded, so it goes out even when no vault was named or opening
  // it fails below.
  host_.Broadcast("person:changed");
  // A zero id means no vault was named; the empty VaultInfo is then a success, not an error.
  if (paired.first == vsync::VaultID{}) return VaultInfo{};
  return host_.known().OpenFromEntry(call, paired.set, paired.first);
}

}  // namespace tavry
