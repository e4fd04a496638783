/*
 * Parses a note link and tries the places it may lead to in a fixed order: this vault, another
 * vault open here or known to this device, then one kept elsewhere. The first that answers sets
 * the status. A link whose vault is this one ends in the first branch, so the later lookups are
 * not called for it.
 */
#include "tavry/service/note_link_location.h"

#include "notelink/notelink.h"

namespace tavry {

void WriteJson(base::JsonWriter& w, const NoteLinkTarget& t) {
  w.BeginObject()
      .Field("status", t.status)
      .Field("rel", t.rel)
      .Field("fragment", t.fragment)
      .Field("vaultPath", t.vault_path)
      .Field("vaultName", t.vault_name)
      .EndObject();
}

NoteLinkTarget LocateNoteLink(std::string_view text, const NoteLinkLookups& lookups) {
  NoteLinkTarget t;
  std::optional<notelink::Link> link = notelink::Parse(text);
  if (!link) {
    t.status = "invalid";
    return t;
  }
  t.fragment = link->fragment;
  if (std::optional<vsync::VaultID> here = lookups.vault_id(); here && *here == link->vault) {
    auto [rel, trashed] = lookups.note_state(link->note);
    if (rel.empty() && !trashed) {
      // A vault that has just opened may not have indexed the note yet.
      lookups.settle();
      std::tie(rel, trashed) = lookups.note_state(link->note);
    }
    t.rel = rel;
    // The path is tested first, so a note that has one counts as found whatever the trash flag
    // says.
    t.status = !rel.empty() ? "found" : trashed ? "trashed" : "missing";
    return t;
  }
  if (auto other = lookups.other_vault(link->vault)) {
    t.status = "switch";
    t.vault_path = other->first;
    t.vault_name = other->second;
    return t;
  }
  if (auto name = lookups.elsewhere(link->vault)) {
    t.status = "elsewhere";
    t.vault_name = *name;
    return t;
  }
  t.status = "no-vault";
  return t;
}

}  // namespace tavry
