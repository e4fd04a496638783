/*
 * Carries trust in scope founders down from parent to child and writes founders back up into
 * parents. Both directions work on a ScopeTree of the held scopes and accept a document only
 * through Trusted, which needs a pinned founder and a verified genesis. PinDerivedFoundersIn reads
 * claims and adds pins; RecordChildFounders reads pins and adds claims, so running it second lets
 * it use pins just made. RecordChildScopeFounded enters a child in its parent's document.
 */
#include "identity/child_founders.h"

#include <deque>
#include <set>

#include "base/crypto.h"
#include "base/log.h"
#include "identity/founder_trust.h"
#include "identity/person_in_vault.h"
#include "identity/scope_text.h"
#include "membership/vault/home_rights.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vlog/vlog.h"

namespace tavry::identity {
namespace {

std::string Short(base::ByteSpan bytes) {
  return base::Hex(bytes.first(std::min<size_t>(4, bytes.size())));
}

// Where a child of `parent` is recorded: the home document (nothing) for the home and the master
// scope, else the parent's own.
std::optional<vsync::ScopeID> TargetOf(reconcile::Coordinator& vault,
                                       const vsync::ScopeID& parent) {
  // The vault's id doubles as the id of the home scope, so both cases here end in an edit of the
  // home document.
  if (parent == vault.VaultId() || vsync::IsMaster(parent)) return std::nullopt;
  return parent;
}

std::set<vsync::ScopeID> HeldScopes(reconcile::Coordinator& vault) {
  std::set<vsync::ScopeID> held;
  // Scopes() may give null, and then no scope counts as held.
  if (std::shared_ptr<const vsync::ScopeSet> set = vault.sync().CurrentKeyring()->Scopes()) {
    for (const auto& [scope, keys] : set->scopes) held.insert(scope);
  }
  return held;
}

GenesisCache* GenesisOf(reconcile::Coordinator& vault) {
  PersonInVault* self = PersonInVault::Of(vault);
  return self != nullptr ? &self->genesis() : nullptr;
}

// The scope's document when the scope is trusted: `pin` is its founder and its genesis verifies.
std::shared_ptr<const crdt::Doc> Trusted(const ScopeTree& tree, const vsync::ScopeID& scope,
                                         const notedoc::ByteString& pin) {
  // The document must name the pinned founder as well: one founded by somebody else is refused
  // even when its own genesis verifies.
  std::shared_ptr<const crdt::Doc> doc = tree.load(scope);
  if (!doc || notedoc::Founder(*doc) != pin) return nullptr;
  const bool verifies =
      tree.genesis ? tree.genesis->Verifies(*doc, scope) : GenesisVerifies(*doc, scope);
  return verifies ? doc : nullptr;
}

ScopeTree TreeOf(reconcile::Coordinator& vault) {
  // The tree borrows the vault by reference and must not outlive it. The held set is a copy taken
  // now; documents are read when the walk asks for them, and a failed read becomes null.
  return ScopeTree{.home = vault.VaultId(),
                   .held = HeldScopes(vault),
                   .load =
                       [&vault](const vsync::ScopeID& scope) {
                         auto doc = vault.records().PeekScopeManifest(scope);
                         return doc.ok() ? *doc : nullptr;
                       },
                   .genesis = GenesisOf(vault)};
}

}  // namespace

base::Result<void> RecordChildScopeFounded(reconcile::Coordinator& vault,
                                           const vsync::ScopeID& parent,
                                           const vsync::ScopeID& child, uint16_t child_gen,
                                           uint16_t parent_gen,
                                           const notedoc::ByteString& founder) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  const std::string child_hex = base::Hex(child);
  const notedoc::ChildMap which =
      vsync::IsMaster(parent) ? notedoc::ChildMap::kMasterScopes : notedoc::ChildMap::kChildren;
  auto edit = [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(bool changed,
                           notedoc::SetChildGen(doc, which, child_hex, child_gen, parent_gen));
    // Both setters run before their results are combined, so a changed generation does not skip
    // the founder.
    TAVRY_ASSIGN_OR_RETURN(bool named, notedoc::SetChildFounder(doc, child_hex, founder));
    return changed || named;
  };
  const std::optional<vsync::ScopeID> target = TargetOf(vault, parent);
  // Without HomeRights the same edit goes straight to the vault's records, so the child can be
  // recorded either way.
  base::Result<bool> edited = rights != nullptr
                                  ? rights->EditStatements(target, edit)
                                  : (target ? vault.records().EditScopeManifest(*target, edit)
                                            : vault.records().EditManifest(edit));
  TAVRY_RETURN_IF_ERROR(edited);
  return {};
}

std::vector<std::string> ChildrenOf(const crdt::Reader& doc, bool with_master) {
  // Only the ids: a walk over thousands of parents reads no child's generations.
  std::vector<std::string> children;
  // The map can be present as several objects in the document; the set joins their keys, so an id
  // in two copies of one map is listed once, in sorted order.
  auto add = [&](std::string_view map) {
    std::set<std::string> ids;
    for (crdt::ObjId copy : notedoc::MapObjsAt(doc, {"scope", map})) {
      for (std::string& id : doc.Keys(copy)) ids.insert(std::move(id));
    }
    children.insert(children.end(), ids.begin(), ids.end());
  };
  add("children");
  if (with_master) add("masterScopes");
  return children;
}

void PinDerivedFounders(reconcile::Coordinator& vault) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr) return;
  PinDerivedFoundersIn(TreeOf(vault), rights->Pins());
}

void PinDerivedFoundersIn(const ScopeTree& tree, membership::FounderPins& pins) {
  if (tree.held.empty()) return;
  std::deque<vsync::ScopeID> queue{tree.home};
  std::set<vsync::ScopeID> seen;
  // The limit counts distinct scopes, so a child queued twice uses it up only once.
  while (!queue.empty() && seen.size() < kMaxDerivedScopes) {
    const vsync::ScopeID scope = queue.front();
    queue.pop_front();
    if (!seen.insert(scope).second) continue;
    std::optional<notedoc::ByteString> pin = pins.Pinned(scope);
    // An unpinned or unverified scope ends its branch: its children are not looked at through it.
    if (!pin) continue;
    std::shared_ptr<const crdt::Doc> doc = Trusted(tree, scope, *pin);
    if (!doc) continue;
    for (const std::string& child_hex : ChildrenOf(*doc, scope == tree.home)) {
      std::optional<vsync::ScopeID> child = ParseScope(child_hex);
      if (!child || !tree.held.contains(*child)) continue;
      // Queued before the pin check, so a child pinned earlier is still walked for its own
      // children. With A under home and B under A, home's record pins A, A's turn then finds that
      // pin, and A's record can pin B in the same run.
      queue.push_back(*child);
      if (pins.Pinned(*child)) continue;
      auto [founder, agreed] = notedoc::ChildFounder(*doc, child_hex);
      if (agreed) {
        pins.Pin(founder, *child);
      } else {
        vlog::Debugf(
            "[identity] scope {} records no founder for child {}; the child holds until "
            "it does",
            Short(scope), Short(*child));
      }
    }
  }
}

void RecordChildFounders(reconcile::Coordinator& vault) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr) return;
  const ScopeTree tree = TreeOf(vault);
  const std::set<vsync::ScopeID>& held = tree.held;
  const vsync::ScopeID home = vault.VaultId();
  for (const vsync::ScopeID& scope : held) {
    std::optional<notedoc::ByteString> pin = rights->Pins().Pinned(scope);
    if (!pin) continue;
    std::shared_ptr<const crdt::Doc> doc = Trusted(tree, scope, *pin);
    if (!doc) continue;
    std::optional<vsync::ScopeID> parent = ParseScope(notedoc::ScopeParent(*doc));
    if (!parent) continue;
    const std::optional<vsync::ScopeID> target = TargetOf(vault, *parent);
    if (target && !held.contains(*target)) continue;
    auto parent_doc = vault.records().PeekScopeManifest(target.value_or(home));
    if (!parent_doc.ok()) continue;
    const std::string child_hex = base::Hex(scope);
    // No target means the home document, the one whose masterScopes are read too.
    const std::vector<std::string> listed = ChildrenOf(**parent_doc, !target);
    // An existing claim ends it here, even one that differs from the pin, so this loop does not
    // overwrite what a parent already records.
    if (std::find(listed.begin(), listed.end(), child_hex) == listed.end() ||
        notedoc::ChildFounderClaims(**parent_doc).contains(child_hex)) {
      continue;
    }
    auto edited = rights->EditStatements(
        target, [&](crdt::Doc& d) { return notedoc::SetChildFounder(d, child_hex, *pin); });
    // A failed write is logged and the loop goes on, so one parent does not hold up the others.
    if (!edited.ok()) {
      base::Logf("[identity] recording the founder of scope {} in its parent: {}", Short(scope),
                 edited.error().Text());
    } else if (*edited) {
      base::Logf("[identity] the founder of scope {} is recorded in its parent", Short(scope));
    }
  }
}

}  // namespace tavry::identity
