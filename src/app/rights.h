// Where the role check learns the member's role and the folder chain at a subject, and the agent
// ceilings there: the coordinator's answers, or `OwnerRights` for a vault with no recorded rights.
//
//   OwnerRights::Get().RoleAt("Projects");      // "owner"
//   CoordinatorRights rights(coordinator);
//   rights.FolderIDsOfPath("Projects/Plan.md");  // {id of "Projects"}
//
// Thread safety: implementations answer from any thread; the coordinator guards its own state.
#ifndef TAVRY_APP_RIGHTS_H_
#define TAVRY_APP_RIGHTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/caller.h"
#include "app/ops.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::app {

// The highest role any agent may use at a place; "owner" where no ceiling is set.
class Ceilings {
 public:
  virtual ~Ceilings() = default;
  virtual std::string AgentCeilingAt(std::string_view folder) const = 0;
  // The all-zero id is the vault's top folder.
  virtual std::string AgentCeilingOfFolder(const FolderID& folder) const = 0;
  // "owner" for a handle the engine does not know.
  virtual std::string AgentCeilingOfHandle(std::string_view handle) const = 0;
};

// Folder chains run from the vault's outermost folder down to the place asked about.
class Rights {
 public:
  virtual ~Rights() = default;
  // Empty when the folder is not registered.
  virtual std::vector<FolderID> FolderIDsAt(std::string_view folder) const = 0;
  // Empty for a handle the engine does not know.
  virtual std::vector<FolderID> FolderIDsOfHandle(std::string_view handle) const = 0;
  // The chain of the folder holding the note (for an unknown path, of its parent folder).
  virtual std::vector<FolderID> FolderIDsOfPath(std::string_view path) const = 0;
  virtual std::string RoleAt(std::string_view folder) const = 0;
  // The role at the handle's note, and whether the handle is known.
  virtual std::pair<std::string, bool> RoleOfHandle(std::string_view handle) const = 0;
  virtual std::string RoleOfPath(std::string_view path) const = 0;
  // The agent ceilings this source also answers; null when it has none.
  virtual const Ceilings* AgentCeilings() const { return nullptr; }
  // False when this person has no role in the vault because no member certified them: the
  // vault belongs to another identity, or their invitation has not arrived.
  virtual bool SelfCertified() const { return true; }
};

// A vault with no recorded rights: "owner" everywhere, empty chains, every handle known.
class OwnerRights final : public Rights {
 public:
  static const OwnerRights& Get();
  std::vector<FolderID> FolderIDsAt(std::string_view) const override { return {}; }
  std::vector<FolderID> FolderIDsOfHandle(std::string_view) const override { return {}; }
  std::vector<FolderID> FolderIDsOfPath(std::string_view) const override { return {}; }
  std::string RoleAt(std::string_view) const override;
  std::pair<std::string, bool> RoleOfHandle(std::string_view) const override;
  std::string RoleOfPath(std::string_view) const override;
};

// The open vault's coordinator as a source of rights: folder chains from its folder registry,
// handles from its live documents, member roles and agent ceilings from its home membership
// document. Until the vault records members, every member role it gives is "owner"; a vault
// without ceilings gives "owner" as every ceiling.
//
// REQUIRES: the coordinator outlives this value.
class CoordinatorRights final : public Rights, public Ceilings {
 public:
  explicit CoordinatorRights(reconcile::Coordinator& coordinator) : c_(coordinator) {}
  std::vector<FolderID> FolderIDsAt(std::string_view folder) const override;
  std::vector<FolderID> FolderIDsOfHandle(std::string_view handle) const override;
  std::vector<FolderID> FolderIDsOfPath(std::string_view path) const override;
  std::string RoleAt(std::string_view folder) const override;
  std::pair<std::string, bool> RoleOfHandle(std::string_view handle) const override;
  std::string RoleOfPath(std::string_view path) const override;
  const Ceilings* AgentCeilings() const override { return this; }
  bool SelfCertified() const override;
  std::string AgentCeilingAt(std::string_view folder) const override;
  std::string AgentCeilingOfFolder(const FolderID& folder) const override;
  std::string AgentCeilingOfHandle(std::string_view handle) const override;

 private:
  // The path of the handle's note ("" for a virtual handle); nothing for an unknown handle.
  std::optional<std::string> PathOfHandle(std::string_view handle) const;
  reconcile::Coordinator& c_;
};

// The folder holding a vault path: everything before its last "/", or "" (the top folder).
std::string_view ParentFolder(std::string_view path);

}  // namespace tavry::app

#endif  // TAVRY_APP_RIGHTS_H_
