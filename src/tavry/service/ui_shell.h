// The operations layer's view of one page call: the call's vault runtime, held for the length of
// the call, and the host's ways of waiting for its coordinator.
//
//   UIShell shell(svc, call);
//   app::App app(shell);
//   auto tree = app.List(app::UICaller());
//
// Thread safety: one UIShell belongs to one call; it keeps the runtime and any coordinator it
// handed out alive until it is destroyed, so the pointers it answers stay valid for the call.
#ifndef TAVRY_TAVRY_SERVICE_UI_SHELL_H_
#define TAVRY_TAVRY_SERVICE_UI_SHELL_H_

#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "tavry/host/assist_agent.h"
#include "tavry/host/vault_service.h"

namespace tavry {

class UIShell : public app::Shell {
 public:
  UIShell(VaultService& svc, const HostCall& call);

  // The runtime the call acts on; null when no vault is open.
  const RuntimePtr& runtime() const { return rt_; }

  reconcile::Coordinator* Coordinator() override;
  void NotifyOwnWrite(const std::string& path, bool removed) override;
  reconcile::Coordinator* StoreCoordinator() override;
  base::Result<std::shared_ptr<vault::Vault>> Stored() override;
  base::Result<reconcile::Coordinator*> StructuralCoordinator() override;
  notetemplate::Context TemplateContext(std::string_view folder) override;
  void TemplatesFolderMoved(const std::string& from, const std::string& to) override;
  base::Result<std::shared_ptr<vault::Vault>> Vault() override;
  app::SuggestionStore* Suggestions() override;
  app::Asker* Assistant() override { return &asker_; }

 private:
  reconcile::Coordinator* Keep(std::shared_ptr<reconcile::Coordinator> c);

  VaultService& svc_;
  HostCall call_;
  RuntimePtr rt_;
  // Every coordinator handed out, so that none is freed while the call still uses it.
  std::vector<std::shared_ptr<reconcile::Coordinator>> held_;
  AgentAsker asker_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_UI_SHELL_H_
