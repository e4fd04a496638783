#include "tavry/service/ui_shell.h"

#include "base/log.h"
#include "base/path.h"
#include "tavry/config/app_config.h"
#include "tavry/service/template_methods.h"

namespace tavry {

UIShell::UIShell(VaultService& svc, const HostCall& call)
    : svc_(svc), call_(call), rt_(svc.Rt(call)), asker_(svc, rt_) {
  // Every later lookup goes to the runtime picked now, even if the window is rebound meanwhile.
  if (rt_ != nullptr) call_ = WithRuntime(call_, rt_);
}

reconcile::Coordinator* UIShell::Keep(std::shared_ptr<reconcile::Coordinator> c) {
  reconcile::Coordinator* raw = c.get();
  if (raw != nullptr) held_.push_back(std::move(c));
  return raw;
}

reconcile::Coordinator* UIShell::Coordinator() {
  return rt_ == nullptr ? nullptr : Keep(rt_->Coordinator());
}

// The runtime's watcher passes over the files the coordinator wrote, so the windows hear of a
// write made here (an agent's, say) from this; a window showing the note takes it in as it does
// another program's save.
void UIShell::NotifyOwnWrite(const std::string& path, bool removed) {
  if (rt_ == nullptr || removed) return;
  svc_.EmitFor(rt_, "note:changed", appshell::Json::array({path}));
}

reconcile::Coordinator* UIShell::StoreCoordinator() {
  return rt_ == nullptr ? nullptr : Keep(svc_.StoreCoordinator(call_));
}

base::Result<std::shared_ptr<vault::Vault>> UIShell::Stored() {
  if (rt_ == nullptr) return app::ErrNoVaultOpen;
  return svc_.Stored(call_);
}

base::Result<reconcile::Coordinator*> UIShell::StructuralCoordinator() {
  if (rt_ == nullptr) return app::ErrNoVaultOpen;
  TAVRY_ASSIGN_OR_RETURN(auto c, svc_.StructuralCoordinator(call_));
  return Keep(std::move(c));
}

notetemplate::Context UIShell::TemplateContext(std::string_view folder) {
  notetemplate::Context ctx;
  ctx.folder = folder.empty() ? "" : base::BasePath(folder);
  ctx.lang = svc_.LanguageCode();
  ctx.me = LoadAppConfig().person_name.value_or("");
  return ctx;
}

void UIShell::TemplatesFolderMoved(const std::string& from, const std::string& to) {
  if (rt_ == nullptr) return;
  const std::string folder = rt_->v->templates().TemplatesFolder();
  if (folder.empty() || (folder != from && !folder.starts_with(from + "/"))) return;
  std::string moved = to + folder.substr(from.size());
  // Into the vault settings document too: the vault takes the document's folder when it opens.
  auto updated = SetTemplatesFolderOf(svc_, rt_, moved);
  if (!updated.ok()) {
    base::Logf("[templates] following the templates folder to {}: {}", moved,
               updated.error().Text());
  }
}

base::Result<std::shared_ptr<vault::Vault>> UIShell::Vault() {
  if (rt_ == nullptr) return app::ErrNoVaultOpen;
  return rt_->v;
}

app::SuggestionStore* UIShell::Suggestions() {
  return rt_ == nullptr ? nullptr : &rt_->Suggestions();
}

}  // namespace tavry
