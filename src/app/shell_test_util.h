// A vault folder opened the way the program opens one, for the operations layer's tests and
// benchmarks: plain files on, the vault with its coordinator settled, and a Shell over them that
// can also act out a vault still opening or one without a history layer.
//
//   OpenVault vault(dir.root());
//   App app(vault.shell());
//   app.CreateNoteIn("Projects", "Plan", UICaller());
#ifndef TAVRY_APP_SHELL_TEST_UTIL_H_
#define TAVRY_APP_SHELL_TEST_UTIL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/assistant.h"
#include "app/shell.h"
#include "app/suggestion_store.h"
#include "base/mutex.h"
#include "reconcile/coordinator/coordinator.h"
#include "vault/vault.h"
#include "vault/watcher.h"

namespace tavry::app {

// What the shell gives for the coordinator.
enum class History {
  kOpen,     // the coordinator, at once
  kOpening,  // none yet: Coordinator null, StructuralCoordinator ErrStillOpening
  kNone,     // the vault runs without a history layer: null and no error everywhere
};

class TestShell : public Shell {
 public:
  TestShell(std::shared_ptr<vault::Vault> v, reconcile::Coordinator* c) : v_(std::move(v)), c_(c) {}

  void SetHistory(History h) { history_ = h; }

  reconcile::Coordinator* Coordinator() override;
  void NotifyOwnWrite(const std::string& path, bool removed) override;
  reconcile::Coordinator* StoreCoordinator() override { return Coordinator(); }
  base::Result<std::shared_ptr<vault::Vault>> Stored() override { return Vault(); }
  base::Result<reconcile::Coordinator*> StructuralCoordinator() override;
  notetemplate::Context TemplateContext(std::string_view folder) override;
  void TemplatesFolderMoved(const std::string& from, const std::string& to) override;
  base::Result<std::shared_ptr<vault::Vault>> Vault() override;

  SuggestionStore* Suggestions() override { return store_ != nullptr ? store_ : &suggestions_; }
  // REQUIRES: `store` outlives the shell, or is replaced first; null goes back to the memory one.
  void SetSuggestions(SuggestionStore* store) { store_ = store; }
  Asker* Assistant() override { return asker_; }
  // REQUIRES: `asker` outlives the shell, or is replaced first.
  void SetAssistant(Asker* asker) { asker_ = asker; }

  // The NotifyOwnWrite calls so far: path and removed flag.
  std::vector<std::pair<std::string, bool>> OwnWrites() const;

 private:
  std::shared_ptr<vault::Vault> v_;
  reconcile::Coordinator* c_;
  History history_ = History::kOpen;
  MemorySuggestions suggestions_;
  SuggestionStore* store_ = nullptr;
  Asker* asker_ = nullptr;
  mutable base::Mutex mu_;
  std::vector<std::pair<std::string, bool>> own_ ABSL_GUARDED_BY(mu_);
};

// The vault folder `root` opened with plain files on and settled; `history` false opens no
// coordinator.
class OpenVault {
 public:
  explicit OpenVault(const std::string& root, bool history = true,
                     reconcile::OpenOptions options = {});
  ~OpenVault();
  OpenVault(const OpenVault&) = delete;
  OpenVault& operator=(const OpenVault&) = delete;

  vault::Vault& v() { return *v_; }
  reconcile::Coordinator* c() { return c_.get(); }
  TestShell& shell() { return *shell_; }
  // Starts the file watcher, which hands the coordinator every change on disk.
  void Watch();
  // Stops the watcher and closes the coordinator; the shell then answers as for a vault without
  // history.
  void Close();

 private:
  std::shared_ptr<vault::Vault> v_;
  std::unique_ptr<reconcile::Coordinator> c_;
  std::unique_ptr<TestShell> shell_;
  std::unique_ptr<vault::Watcher> watcher_;
};

}  // namespace tavry::app

#endif  // TAVRY_APP_SHELL_TEST_UTIL_H_
