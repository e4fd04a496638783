/*
 * Connects an open vault to the assistant by building a roster of functions that read members and
 * devices anew on each call, and by installing the relay server that serves other devices. The
 * roster holds references, so it must not be used after the vault or the service is gone.
 */
#include "tavry/host/assist_host.h"

#include <utility>
#include <vector>

#include "assistvault/relay_server.h"
#include "base/log.h"
#include "membership/vault/home_rights.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_service.h"

namespace tavry {

assistvault::Roster AssistRoster(reconcile::Coordinator& vault, std::string self,
                                 VaultService& svc) {
  assistvault::Roster roster;
  roster.self_user = [self = std::move(self)] { return self; };
  roster.members = [&vault] {
    std::vector<assistvault::Member> out;
    // Without home rights the member list is empty, not an error.
    membership::HomeRights* rights = membership::HomeRights::Of(vault);
    if (rights == nullptr) return out;
    for (const membership::MemberInfo& m : rights->Members()) {
      out.push_back({m.id, m.name, m.fingerprint, m.role, m.removed_at, m.is_self});
    }
    return out;
  };
  roster.devices = [&vault, &svc] {
    std::vector<assistvault::NamedDevice> out;
    for (const RingDevice& d : svc.ops().Devices(vault)) out.push_back({d.id, d.name});
    return out;
  };
  return roster;
}

void InstallAssistServer(reconcile::Coordinator& vault) {
  // A vault without the assistant part is left alone before the settings folder is even looked up,
  // so nothing is logged for it.
  assistvault::AssistVault* assist = assistvault::AssistVault::Of(vault);
  if (assist == nullptr) return;
  base::Result<std::string> dir = SettingsDir();
  if (!dir.ok()) {
    base::Logf("[assist] serving no endpoints for other devices: {}", dir.error().Text());
    return;
  }
  assist->SetAssistServer(assistvault::MakeRelayServer(*assist, *std::move(dir)));
}

}  // namespace tavry
