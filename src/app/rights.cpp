/*
 * Answers which role a member holds at a folder, path or handle, and which folder ids lead there,
 * either as a fixed "owner" or from the coordinator. A handle is first turned into a path, a path
 * into its parent folder, and a folder into the ids of its registered prefixes. Member rights and
 * agent ceilings are looked up again on each call and not kept here; where the lookup gives null,
 * the answer is "owner".
 */
#include "app/rights.h"

#include <optional>

#include "base/crypto.h"
#include "membership/agents/agent_ceilings.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::app {
namespace {

std::optional<FolderID> ParseFolderID(std::string_view hex) {
  auto bytes = base::FromHex(hex);
  // The length is tested before the copy: a short value would leave part of `id` unset, and a long
  // one would run past its end.
  if (!bytes || bytes->size() != FolderID{}.size()) return std::nullopt;
  FolderID id;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

}  // namespace

std::string_view ParentFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

const OwnerRights& OwnerRights::Get() {
  static const OwnerRights owner;
  return owner;
}

std::string OwnerRights::RoleAt(std::string_view) const { return std::string(kOwner); }
std::pair<std::string, bool> OwnerRights::RoleOfHandle(std::string_view) const {
  return {std::string(kOwner), true};
}
std::string OwnerRights::RoleOfPath(std::string_view) const { return std::string(kOwner); }

std::vector<FolderID> CoordinatorRights::FolderIDsAt(std::string_view folder) const {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::vector<FolderID> chain;
  if (folder.empty()) return chain;
  // Looks up each prefix that ends before a "/" and then the whole path: for "A/B/C" these are
  // "A", "A/B" and "A/B/C". On the last round `end` is npos, and substr(0, npos) is the whole
  // path.
  for (size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
    std::optional<FolderID> id = ParseFolderID(c_.folders().FolderIDAt(folder.substr(0, end)));
    if (end == std::string_view::npos) {
      // Only a registered folder has a chain; its registered ancestors make the rest of it.
      if (!id) chain.clear();
      if (id) chain.push_back(*id);
      return chain;
    }
    // An unregistered ancestor is left out and the walk goes on, so a chain may hold fewer ids
    // than the path has folders.
    if (id) chain.push_back(*id);
  }
}

std::optional<std::string> CoordinatorRights::PathOfHandle(std::string_view handle) const {
  std::optional<vsync::NoteID> note = c_.live().NoteForHandle(std::string(handle));
  if (!note) return std::nullopt;
  // A virtual handle (no note yet) names no path the index knows: it stands at the top.
  return c_.notes().NotePath(*note).value_or("");
}

std::vector<FolderID> CoordinatorRights::FolderIDsOfHandle(std::string_view handle) const {
  std::optional<std::string> path = PathOfHandle(handle);
  if (!path || path->empty()) return {};
  return FolderIDsOfPath(*path);
}

std::vector<FolderID> CoordinatorRights::FolderIDsOfPath(std::string_view path) const {
  return FolderIDsAt(ParentFolder(path));
}

std::string CoordinatorRights::RoleAt(std::string_view folder) const {
  membership::HomeRights* home = membership::HomeRights::Of(c_);
  return home ? home->RoleAt(folder) : std::string(kOwner);
}

std::pair<std::string, bool> CoordinatorRights::RoleOfHandle(std::string_view handle) const {
  std::optional<std::string> path = PathOfHandle(handle);
  if (!path) return {"", false};
  // A known handle with no path yet goes on with "" and still counts as known; FolderIDsOfHandle
  // gives an empty chain for both kinds.
  return {RoleOfPath(*path), true};
}

std::string CoordinatorRights::RoleOfPath(std::string_view path) const {
  membership::HomeRights* home = membership::HomeRights::Of(c_);
  if (home == nullptr) return std::string(kOwner);
  // A note the index knows is asked about by its id; a path without one, such as that of a note
  // yet to be made, takes the role of its parent folder.
  if (auto note = c_.notes().NoteIDForPath(std::string(path))) return home->RoleOfNote(*note);
  return home->RoleAt(ParentFolder(path));
}

bool CoordinatorRights::SelfCertified() const {
  membership::HomeRights* home = membership::HomeRights::Of(c_);
  // With no recorded rights there is nothing to be certified in, so this agrees with the "owner"
  // that RoleAt gives in the same case.
  return home == nullptr || home->SelfCertified();
}

std::string CoordinatorRights::AgentCeilingAt(std::string_view folder) const {
  membership::AgentCeilings* ceilings = membership::AgentCeilings::Of(c_);
  // The highest role can stand for no ceiling because it lowers nothing: Lowest({"writer",
  // "owner"}) is "writer".
  return ceilings ? ceilings->AgentCeilingAt(folder) : std::string(kOwner);
}

std::string CoordinatorRights::AgentCeilingOfFolder(const FolderID& folder) const {
  membership::AgentCeilings* ceilings = membership::AgentCeilings::Of(c_);
  return ceilings ? ceilings->AgentCeilingOfFolder(folder) : std::string(kOwner);
}

std::string CoordinatorRights::AgentCeilingOfHandle(std::string_view handle) const {
  membership::AgentCeilings* ceilings = membership::AgentCeilings::Of(c_);
  return ceilings ? ceilings->AgentCeilingOfHandle(handle) : std::string(kOwner);
}

}  // namespace tavry::app
