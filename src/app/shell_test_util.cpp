/*
 * Opens a vault folder with an optional coordinator and puts a shell over both that answers from
 * them. The OpenVault constructor turns plain files on first, then settles the coordinator, then
 * opens the vault and builds the shell; Watch afterwards feeds disk changes to the coordinator.
 * The shell borrows the coordinator as a raw pointer, and its history state decides whether
 * callers get that pointer, null or an error.
 */
#include "app/shell_test_util.h"

#include "base/log.h"
#include "base/mutex.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/files/plain_file_mode.h"

namespace tavry::app {

reconcile::Coordinator* TestShell::Coordinator() {
  return history_ == History::kOpen ? c_ : nullptr;
}

void TestShell::NotifyOwnWrite(const std::string& path, bool removed) {
  base::MutexLock guard(mu_);
  own_.emplace_back(path, removed);
}

std::vector<std::pair<std::string, bool>> TestShell::OwnWrites() const {
  base::MutexLock guard(mu_);
  return own_;
}

base::Result<reconcile::Coordinator*> TestShell::StructuralCoordinator() {
  if (history_ == History::kOpening) return ErrStillOpening;
  // With kNone this is a success holding null, so callers must test the pointer as well as the
  // result.
  return Coordinator();
}

notetemplate::Context TestShell::TemplateContext(std::string_view folder) {
  notetemplate::Context ctx;
  ctx.folder = folder.empty() ? "/" : base::BasePath(folder);
  ctx.me = "Tester";
  return ctx;
}

void TestShell::TemplatesFolderMoved(const std::string& from, const std::string& to) {
  const std::string folder = v_->templates().TemplatesFolder();
  if (folder.empty()) return;
  std::string moved;
  if (folder == from) {
    moved = to;
  } else if (folder.starts_with(from + "/")) {
    // The slash stays in the suffix: moving "Templates" to "Old/T" turns "Templates/Daily" into
    // "Old/T/Daily". Matching on from + "/" leaves a sibling such as "Templates2" alone.
    moved = to + folder.substr(from.size());
  } else {
    return;
  }
  auto updated =
      v_->settings().UpdateSettings([&](vault::Settings& s) { s.templates_folder = moved; });
  if (!updated.ok()) {
    base::Logf("[templates] following the templates folder to {}: {}", moved,
               updated.error().Text());
  }
}

base::Result<std::shared_ptr<vault::Vault>> TestShell::Vault() {
  if (!v_) return ErrNoVaultOpen;
  return v_;
}

OpenVault::OpenVault(const std::string& root, bool history, reconcile::OpenOptions options) {
  (void)localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
  if (history) {
    auto c = reconcile::Coordinator::Open(root, std::move(options));
    if (c.ok()) {
      c_ = std::move(*c);
      if (!c_->Settled()) (void)c_->Settle();
    } else {
      base::Logf("[test] opening the coordinator: {}", c.error().Text());
    }
  }
  auto v = vault::Vault::Open(root);
  if (v.ok()) v_ = *std::move(v);
  shell_ = std::make_unique<TestShell>(v_, c_.get());
  if (!history) shell_->SetHistory(History::kNone);
}

void OpenVault::Watch() {
  // The callbacks keep this raw pointer and call through it unchecked, so Watch needs an opened
  // coordinator.
  reconcile::Coordinator* c = c_.get();
  watcher_ = vault::Watcher::StartWithOwn(
      v_,
      [c](const std::string& rel, bool removed) {
        if (removed) {
          c->OnFileRemoved(rel);
        } else {
          c->OnFileChanged(rel);
        }
      },
      nullptr, [c](const std::string& rel) { return c->plain_files().WroteFile(rel); });
}

void OpenVault::Close() {
  // The watcher goes first because its callbacks use the coordinator closed below.
  watcher_.reset();
  shell_->SetHistory(History::kNone);
  if (c_) (void)c_->Close();
}

OpenVault::~OpenVault() { Close(); }

}  // namespace tavry::app
