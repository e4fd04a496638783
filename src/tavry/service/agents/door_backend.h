// How an agent call reaches a vault open in this process: a fresh operations layer per call,
// bound to the runtime of the connection's vault, and that vault's folder names.
//
//   DoorBackend backend(svc, [&] { return door.rights(); });
//   auto app = backend.App(conn.vault);          // agentdoor::ErrVaultClosed when not open
//
// Thread safety: keeps nothing between calls; any thread.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_DOOR_BACKEND_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_DOOR_BACKEND_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "agentdoor/server.h"
#include "app/app.h"
#include "app/rights.h"
#include "tavry/host/vault_service.h"

namespace tavry {

// An operations layer over `rt` that owns its shell, as a page call on that runtime makes it;
// `rights` replaces the coordinator's roles when not null.
std::shared_ptr<app::App> AppOver(VaultService& svc, const RuntimePtr& rt,
                                  const app::Rights* rights = nullptr);

class DoorBackend : public agentdoor::Backend,
                    public agentdoor::FolderNamer,
                    public agentdoor::ModelChecker {
 public:
  using RightsOf = std::function<const app::Rights*()>;
  DoorBackend(VaultService& svc, RightsOf rights) : svc_(svc), rights_(std::move(rights)) {}

  base::Result<std::shared_ptr<app::App>> App(std::string_view vault) override;
  std::map<std::string, std::string> FolderPaths(std::string_view vault) override;
  // Whether the assistant has an endpoint to try for the vault now.
  bool HasModel(std::string_view vault) override;

 private:
  VaultService& svc_;
  const RightsOf rights_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_DOOR_BACKEND_H_
