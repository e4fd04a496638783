#include "app/interrupted_move.h"

#include "app/app.h"
#include "app/caller.h"
#include "app/shell.h"
#include "base/beneath_fs.h"
#include "base/log.h"
#include "base/path.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "vault/move_intent.h"
#include "vault/vault.h"

namespace tavry::app {
namespace {

// The vault as it opens, before any window or agent reaches it.
class OpeningShell final : public Shell {
 public:
  OpeningShell(std::shared_ptr<vault::Vault> v, reconcile::Coordinator* c)
      : v_(std::move(v)), c_(c) {}

  reconcile::Coordinator* Coordinator() override { return c_; }
  void NotifyOwnWrite(const std::string&, bool) override {}
  reconcile::Coordinator* StoreCoordinator() override { return c_; }
  base::Result<std::shared_ptr<vault::Vault>> Stored() override { return v_; }
  base::Result<reconcile::Coordinator*> StructuralCoordinator() override { return c_; }
  notetemplate::Context TemplateContext(std::string_view) override { return {}; }
  // The templates folder setting names the folder as the user left it; a move made again at the
  // open does not carry it along.
  void TemplatesFolderMoved(const std::string&, const std::string&) override {}
  base::Result<std::shared_ptr<vault::Vault>> Vault() override { return v_; }

 private:
  std::shared_ptr<vault::Vault> v_;
  reconcile::Coordinator* c_;
};

bool OnDisk(const vault::Vault& v, const std::string& rel) {
  return base::LstatBeneath(v.Root(), rel).ok();
}

// The move of `intent` made again from its start: a rename when the note keeps its folder.
base::Result<std::string> MoveAgain(App& app, const vault::MoveIntent& intent) {
  std::string folder = base::DirPath(intent.to);
  if (folder == ".") folder.clear();
  const bool note = vault::IsNoteFile(intent.from);
  if (note && base::DirPath(intent.from) == base::DirPath(intent.to) &&
      notefile::Ext(intent.from) == notefile::Ext(intent.to)) {
    return app.RenameNote(intent.from, notefile::BaseName(intent.to), UICaller());
  }
  return app.Move(intent.from, folder, UICaller());
}

}  // namespace

void FinishInterruptedMove(const std::shared_ptr<vault::Vault>& v, reconcile::Coordinator* c) {
  std::optional<vault::MoveIntent> intent = vault::ReadMoveIntent(*v);
  if (!intent) return;
  // The engine's scan of the files comes first, so the move starts from what the disk holds.
  if (c != nullptr && !c->WaitSettled()) return;
  const std::string& from = intent->from;
  const std::string& to = intent->to;
  bool at_from = OnDisk(*v, from);
  const bool at_to = OnDisk(*v, to);
  if (c == nullptr && at_to && !at_from) {
    auto back = base::RenameBeneath(v->Root(), to, from, true);
    if (!back.ok()) {
      base::Logf("[vault] an interrupted move of {} to {} could not be put back: {}", from, to,
                 back.error().Text());
    }
    at_from = back.ok();
  }
  if (at_from && !OnDisk(*v, to)) {
    OpeningShell shell(v, c);
    App app(shell);
    auto moved = MoveAgain(app, *intent);
    if (moved.ok()) {
      base::Logf("[vault] finished the interrupted move of {} to {}", from, *moved);
    } else {
      base::Logf("[vault] the interrupted move of {} to {} failed again: {}", from, to,
                 moved.error().Text());
    }
  } else if (at_from == at_to) {
    base::Logf("[vault] an interrupted move of {} to {} was left: {}", from, to,
               at_from ? "both paths are taken" : "neither path is there");
  }
  vault::ClearMoveIntent(*v);
}

}  // namespace tavry::app
