// Note deep links located from the calling window's vault, and that vault's id for links the
// page builds.
#include "base/crypto.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_name.h"
#include "tavry/host/vault_lookup.h"
#include "tavry/service/method_table.h"
#include "tavry/service/note_link_location.h"

namespace tavry {

namespace {

using appshell::Json;

// The id comes from the coordinator when there is one and otherwise from the folder, so a vault
// without a coordinator can still be matched. A null runtime has no id.
std::optional<vsync::VaultID> VaultIDOf(const RuntimePtr& rt) {
  if (rt == nullptr) return std::nullopt;
  if (auto c = rt->Coordinator()) return c->VaultId();
  return reconcile::FolderVaultID(rt->root);
}

// The lookups copy the runtime pointer but hold the service by reference, so they must not outlive
// svc. Building them does no work; each waits or searches only when called.
NoteLinkLookups LookupsFor(VaultService& svc, const RuntimePtr& rt) {
  NoteLinkLookups l;
  l.vault_id = [rt] { return VaultIDOf(rt); };
  l.note_state = [rt](const vsync::NoteID& note) -> std::pair<std::string, bool> {
    auto got = rt->WaitCoordinator(kCoordinatorWait);
    if (got.coord == nullptr) return {"", false};
    return got.coord->notes().NoteLinkState(note);
  };
  l.settle = [rt] {
    if (auto got = rt->WaitCoordinator(kCoordinatorWait); got.coord != nullptr) {
      got.coord->WaitSettled();
    }
  };
  l.other_vault =
      [&svc, rt](const vsync::VaultID& id) -> std::optional<std::pair<std::string, std::string>> {
    for (const RuntimePtr& other : svc.AllRuntimes()) {
      if (other == rt || other->IsClosing()) continue;
      // An empty id compares unequal to a real one, so a runtime without an id is never taken for
      // the link's vault.
      if (VaultIDOf(other) == id) return std::make_pair(other->root, base::BasePath(other->root));
    }
    const std::string known = FindVaultByID(id);
    // The calling window's own folder is no other vault, so finding it here must not lead to a
    // "switch".
    if (known.empty() || (rt != nullptr && known == rt->root)) return std::nullopt;
    return std::make_pair(known, base::BasePath(known));
  };
  l.elsewhere = [&svc](const vsync::VaultID& id) -> std::optional<std::string> {
    auto entries = svc.identity().PersonVaults();
    if (!entries.ok()) return std::nullopt;
    for (const PersonVault& e : *entries) {
      // A forgotten or deleted entry is passed over rather than ending the search, since a later
      // entry may carry the same id.
      if (e.vault_id != id || e.forgotten_at != 0 || e.deleted_at != 0) continue;
      return e.name.empty() ? std::string("Vault") : e.name;
    }
    return std::nullopt;
  };
  return l;
}

base::Result<Json> LocateNoteLinkMethod(const MethodCall& m) {
  auto text = TextArg(m.args, 0);
  RuntimePtr rt = m.svc.Rt(m.call);
  NoteLinkLookups lookups = LookupsFor(m.svc, rt);
  if (rt == nullptr) {
    // Having no id makes LocateNoteLink skip its first branch, and with it note_state and settle,
    // which dereference rt without a check.
    lookups.vault_id = [] { return std::optional<vsync::VaultID>(); };
  }
  // An argument that cannot be read as text is handled as an empty link, so the page gets a status
  // and not an error.
  return PageJson(LocateNoteLink(text.ok() ? *text : "", lookups));
}

base::Result<Json> VaultIdentity(const MethodCall& m) {
  std::optional<vsync::VaultID> id = VaultIDOf(m.svc.Rt(m.call));
  return Json(id ? base::Hex(*id) : "");
}

constexpr MethodEntry kNoteLinkMethods[] = {
    {"LocateNoteLink", LocateNoteLinkMethod, {}},
    {"VaultIdentity", VaultIdentity, {}},
};

}  // namespace

std::span<const MethodEntry> NoteLinkMethods() { return kNoteLinkMethods; }

}  // namespace tavry
