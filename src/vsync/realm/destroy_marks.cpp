/*
 * Copies the node's certificates onto the matching destroy keys, then stamps the register entry if
 * that altered anything. MarkListed does the matching for one list; MarkListedInRegister finds the
 * entry and runs it over both lists.
 */
#include "vsync/realm/destroy_marks.h"

#include <algorithm>
#include <string>

namespace tavry::vsync {

bool MarkListed(std::vector<RealmDestroyKey>& keys, const std::vector<DestroyListing>& listings) {
  bool changed = false;
  for (RealmDestroyKey& key : keys) {
    for (const DestroyListing& l : listings) {
      if (l.cert.empty() || l.bucket != key.bucket || l.pub != key.pub) continue;
      // Skipping an identical mark keeps a repeated listing from counting as a change and
      // restamping the entry.
      if (key.granted && key.cert == l.cert) continue;
      key.granted = true;
      key.cert = l.cert;
      changed = true;
    }
  }
  return changed;
}

bool MarkListedInRegister(RealmDoc& doc, std::string_view vault,
                          const std::vector<DestroyListing>& destroy,
                          const std::vector<DestroyListing>& managers, int64_t now) {
  auto it = doc.vaults.find(std::string(vault));
  if (it == doc.vaults.end() || it->second.deleted != 0) return false;
  RealmVaultEntry& entry = it->second;
  // Both calls run before either result is tested; joined by || in one expression, the second
  // would be skipped whenever the first changed something.
  const bool destroy_changed = MarkListed(entry.destroy, destroy);
  const bool managers_changed = MarkListed(entry.managers, managers);
  if (!destroy_changed && !managers_changed) return false;
  // A merge keeps only a strictly newer record, so the change must be stamped past the last one.
  entry.updated_at = std::max(now, entry.updated_at + 1);
  return true;
}

}  // namespace tavry::vsync
