/*
 * Serves agent calls by looking the vault key up among the open runtimes afresh on each call, so a
 * vault closed between two calls is noticed at the second. Where no runtime matches, the answer is
 * ErrVaultClosed, an empty map or false, depending on the method.
 */
#include "tavry/service/agents/door_backend.h"

#include "tavry/host/assist_targets.h"
#include "tavry/service/agents/vault_folders_of.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

// The shell and the layer over it, freed together when the call lets go of the layer.
struct OwnedApp {
  OwnedApp(VaultService& svc, const RuntimePtr& rt, const app::Rights* rights)
      : shell(svc, WithRuntime(HostCall{}, rt)), app(shell, nullptr, rights) {}
  // Declared before app, which is built over it: members are constructed in this order and
  // destroyed in reverse.
  UIShell shell;
  app::App app;
};

}  // namespace

std::shared_ptr<app::App> AppOver(VaultService& svc, const RuntimePtr& rt,
                                  const app::Rights* rights) {
  auto owned = std::make_shared<OwnedApp>(svc, rt, rights);
  // This shared_ptr points at app but shares ownership of the whole OwnedApp, so the shell lives
  // as long as the caller keeps the layer.
  return std::shared_ptr<app::App>(owned, &owned->app);
}

base::Result<std::shared_ptr<app::App>> DoorBackend::App(std::string_view vault) {
  RuntimePtr rt = RuntimeForVault(svc_, vault);
  if (rt == nullptr) return agentdoor::ErrVaultClosed;
  return AppOver(svc_, rt, rights_());
}

std::map<std::string, std::string> DoorBackend::FolderPaths(std::string_view vault) {
  RuntimePtr rt = RuntimeForVault(svc_, vault);
  if (rt == nullptr) return {};
  return FolderPathsOf(*rt);
}

bool DoorBackend::HasModel(std::string_view vault) {
  RuntimePtr rt = RuntimeForVault(svc_, vault);
  if (rt == nullptr) return false;
  base::Result<AssistTargets> to = ResolveAssist(rt->Coordinator());
  return to.ok() && !to->targets.empty();
}

}  // namespace tavry
