// How the operations layer reaches the vault of one call: its coordinator, its open vault, the
// values templates expand to and the settings that follow a moved folder. The front-end service
// and the agent door each implement it over the call's vault runtime.
//
// The pointers handed out stay valid for the call: the runtime keeps its vault and coordinator
// alive while a call on it runs.
//
// Thread safety: implementations are called from the calling task only, but several calls (each
// with its own shell value) may run at once over one runtime.
#ifndef TAVRY_APP_SHELL_H_
#define TAVRY_APP_SHELL_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "notetemplate/notetemplate.h"

namespace tavry::reconcile {
class Coordinator;
}
namespace tavry::vault {
class Vault;
}

namespace tavry::app {

class Asker;
class SuggestionStore;

inline constexpr char kNoVaultOpen[] = "no vault is open";
inline constexpr char kStillOpening[] = "this vault is still being opened — try again in a moment";
inline const base::Error ErrNoVaultOpen = base::Error::New(kNoVaultOpen);
inline const base::Error ErrStillOpening = base::Error::New(kStillOpening);

class Shell {
 public:
  virtual ~Shell() = default;

  // The coordinator at once; null while the vault is still opening or when opening failed.
  virtual reconcile::Coordinator* Coordinator() = 0;
  // This layer wrote (or, with `removed`, removed) the file at `path` itself.
  virtual void NotifyOwnWrite(const std::string& path, bool removed) = 0;
  // Waits for the vault's document store, then the coordinator; null when the vault runs without
  // a history layer or no vault is open.
  virtual reconcile::Coordinator* StoreCoordinator() = 0;
  // Waits for the vault's document store, then the open vault; ErrNoVaultOpen.
  virtual base::Result<std::shared_ptr<vault::Vault>> Stored() = 0;
  // The coordinator for changes of the vault's structure, waiting up to 60 s for one that is
  // opening; null and no error when the vault runs without a history layer. ErrNoVaultOpen,
  // ErrStillOpening, or the reason the history could not be opened.
  virtual base::Result<reconcile::Coordinator*> StructuralCoordinator() = 0;
  // The values template tokens expand to for a new note in `folder`.
  virtual notetemplate::Context TemplateContext(std::string_view folder) = 0;
  // A folder moved: the templates-folder setting follows when it was that folder or inside it.
  virtual void TemplatesFolderMoved(const std::string& from, const std::string& to) = 0;
  // The open vault at once, without waiting for its store; ErrNoVaultOpen.
  virtual base::Result<std::shared_ptr<vault::Vault>> Vault() = 0;
  // The vault's suggestions; null while the vault keeps none.
  virtual SuggestionStore* Suggestions() { return nullptr; }
  // The device's assistant; null when no model is set up to answer.
  virtual Asker* Assistant() { return nullptr; }
};

}  // namespace tavry::app

#endif  // TAVRY_APP_SHELL_H_
