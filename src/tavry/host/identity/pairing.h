// DevicePairing: pairing a new device from the page: the link on the device in use, the join on
// the new one.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string link, svc.pairing().StartPairing(call));
//
// Thread safety: any thread; the person's records are the host identity's to guard.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_PAIRING_H_
#define TAVRY_TAVRY_HOST_IDENTITY_PAIRING_H_

#include <cstdint>
#include <string>

#include "base/result.h"
#include "tavry/host/host_call.h"
#include "tavry/host/vault_info.h"

namespace tavry {

class VaultService;

// How long a pairing code stays good once shown, and how many failed pairings end it sooner.
struct PairingCodeLife {
  int64_t ms = 0;
  int tries = 0;
};

class DevicePairing {
 public:
  // `host` owns the pairing and outlives it.
  explicit DevicePairing(VaultService& host) : host_(host) {}
  DevicePairing(const DevicePairing&) = delete;
  DevicePairing& operator=(const DevicePairing&) = delete;

  // The pairing link, through the call's vault's node when it names one (that vault then the one
  // the new device opens), else this device's default node.
  base::Result<std::string> StartPairing(const HostCall& call);
  // Ends the pairing of a link StartPairing gave, once its dialog no longer shows it; nothing for
  // any other text.
  void StopPairing(const std::string& link);
  // What the page tells of a code StartPairing gave: the node ends its hosting then.
  static PairingCodeLife CodeLife();
  bool PairsViaCloud(const HostCall& call);
  // Joins the pairing of the link or bare code; "that is not a pairing code". Opens the vault
  // the other device named, when it named one.
  base::Result<VaultInfo> PairDevice(const HostCall& call, const std::string& text);

 private:
  VaultService& host_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_PAIRING_H_
