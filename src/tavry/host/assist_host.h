// The assistant's part of each open vault as the host attaches it: who this person is there (the
// vault's home rights), the names of the vault's devices (the host's device list), and the relay
// server that answers other devices' asks from this device's assistant settings.
//
//   assistvault::AssistVault::AttachTo(vault, AssistRoster(vault, self.id, svc));   // at attach
//   InstallAssistServer(*coordinator);                                              // once open
//
// Thread safety: the roster's functions may be called from any thread while the vault is open.
#ifndef TAVRY_TAVRY_HOST_ASSIST_HOST_H_
#define TAVRY_TAVRY_HOST_ASSIST_HOST_H_

#include <string>

#include "assistvault/assist_vault.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

class VaultService;

// This person's member id `self` (empty without an identity), the home document's member rows,
// and the devices `svc`'s operations list for the vault. `vault` and `svc` outlive the roster.
assistvault::Roster AssistRoster(reconcile::Coordinator& vault, std::string self,
                                 VaultService& svc);

// Installs the relay server of the vault's assistant part, reading the settings folder's
// assistant files; without the part, or without a settings folder (logged), nothing.
void InstallAssistServer(reconcile::Coordinator& vault);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSIST_HOST_H_
