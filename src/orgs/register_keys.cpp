/*
 * Adds missing destroy keys to the register's live entries, after trying on copies whether there
 * is anything to add. SettleRegisterKeys makes that trial on the document its caller read and
 * starts an edit only if an entry lacks something. The edit then fills the document EditDoc hands
 * it, so its result rests on that document and not on the earlier read.
 */
#include "orgs/register_keys.h"

#include <optional>

#include "base/log.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

bool Live(const vsync::RealmVaultEntry& e) { return e.removed == 0 && e.deleted == 0; }

bool FillEntry(vsync::RealmVaultEntry& entry, uint32_t gen, const RealmManager& manager,
               const std::optional<base::Key32>& doc_key) {
  bool changed = manager.realm() && vsync::FillDestroyKeys(entry, *manager.realm());
  // The call stands left of the ||, so it runs even when changed is already true; the other way
  // round, short-circuiting would skip the managers' keys.
  if (doc_key) changed = vsync::FillManagersKeys(gen, entry, *doc_key) || changed;
  return changed;
}

// Whether filling would change any entry of `doc`, tried on copies one entry at a time.
bool Lacking(const RealmDocument& doc, const RealmManager& manager,
             const std::optional<base::Key32>& doc_key) {
  for (const auto& [id, e] : doc.doc.vaults) {
    if (!Live(e)) continue;
    vsync::RealmVaultEntry copy = e;
    if (FillEntry(copy, doc.gen, manager, doc_key)) return true;
  }
  return false;
}

}  // namespace

bool FillRegisterKeys(RealmDocument& doc, const RealmManager& manager) {
  // Taken for the generation of the document being filled, which may differ from that of the
  // caller's earlier read.
  const std::optional<base::Key32> doc_key = manager.DocKey(doc.gen);
  bool changed = false;
  for (auto& [id, e] : doc.doc.vaults) {
    if (!Live(e) || !FillEntry(e, doc.gen, manager, doc_key)) continue;
    e.updated_at = reconcile::StampAfter(e.updated_at);
    changed = true;
  }
  return changed;
}

std::optional<RealmDocument> SettleRegisterKeys(const RealmManager& manager,
                                                const RealmDocument& read) {
  if (!Lacking(read, manager, manager.DocKey(read.gen))) return std::nullopt;
  base::Result<RealmDocument> edited =
      manager.EditDoc([&](RealmDocument& d) { return FillRegisterKeys(d, manager); });
  if (!edited.ok()) {
    base::Logf("[sync] realm: filling the plan's keys into its register: {}",
               edited.error().Text());
    return std::nullopt;
  }
  return *std::move(edited);
}

}  // namespace tavry::orgs
