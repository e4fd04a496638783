// An open Vault as views run on it: its note list (or its folder on disk), task lists, front
// matter, templates folder, note filters, titles, graph and search.
//
//   VaultViews views(vault);
//   auto [result, err] = RunView(views, "in:Projects task:open sort:due", 0);
//
// Thread safety: as ViewVault; the Vault guards its own state.
#ifndef TAVRY_VIEWS_VAULT_VIEWS_H_
#define TAVRY_VIEWS_VAULT_VIEWS_H_

#include <functional>
#include <memory>

#include "vault/vault.h"
#include "views/ports.h"

namespace tavry::views {

class VaultViews : public ViewVault {
 public:
  explicit VaultViews(std::shared_ptr<vault::Vault> vault) : vault_(std::move(vault)) {}

  ViewSource Snapshot() override;
  std::string TemplatesFolder() const override;
  std::function<bool(std::string_view)> TemplateTest() const override;
  std::optional<PathPredicate> MentionFilter(const std::vector<std::string>& people) override;
  std::optional<PathPredicate> CommentFilter(const std::vector<std::string>& kinds) override;
  std::optional<PathPredicate> AgentFilter(const std::vector<std::string>& agents) override;
  std::optional<PathPredicate> GraphFilter(const std::vector<vaultsearch::GraphOp>& ops) override;
  std::map<std::string, std::string> Titles() override;
  base::Result<std::vector<SearchHit>> Search(const vaultsearch::ParsedQuery& query) override;
  vault::LocalGraph ViewGraph(const std::vector<vault::ViewRow>& rows) override;

 private:
  std::shared_ptr<vault::Vault> vault_;
};

// Every note of the vault: with a note list, its notes in list order, named by title (else by
// file name) with their update times; without one, the note files on disk (hidden ones and
// those in hidden folders passed over, unreadable entries skipped) unnamed, with their
// modification times.
std::vector<NoteAt> NoteUpdatedTimes(const vault::Vault& v);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_VAULT_VIEWS_H_
