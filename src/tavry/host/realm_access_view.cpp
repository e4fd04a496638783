/*
 * Builds a table of people against vaults from one read of the people document and writes it as
 * JSON. The register decides the columns and each person's own entries only fill the cells, so
 * each row covers the same vaults, and an entry for a removed or deleted vault does not show.
 */
#include "tavry/host/realm_access_view.h"

#include <utility>

#include "orgs/realm_manager.h"
#include "tavry/host/realm_vault_people.h"

namespace tavry {
namespace {

// A role other than reader or writer gives "none", just as a missing entry does.
std::string AccessWord(const vsync::RealmPerson& p, const std::string& vault) {
  auto it = p.vaults.find(vault);
  if (it == p.vaults.end()) return "none";
  if (it->second.role == "reader") return "read";
  if (it->second.role == "writer") return "write";
  return "none";
}

}  // namespace

void WriteJson(base::JsonWriter& w, const RealmPersonAccess& p) {
  w.BeginObject();
  w.Field("invite", p.invite).Field("name", p.name).Field("access", p.access);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const RealmAccessView& v) {
  w.BeginObject();
  w.Field("owner", v.owner).Field("people", v.people);
  w.EndObject();
}

std::vector<RealmPersonAccess> AccessRows(const vsync::RealmDoc& doc) {
  std::vector<RealmPersonAccess> rows;
  for (const auto& [invite, p] : doc.people) {
    if (p.Removed() || !p.kind.empty()) continue;
    RealmPersonAccess row{.invite = invite, .name = p.name, .access = {}};
    for (const auto& [id, e] : doc.vaults) {
      if (e.removed == 0 && e.deleted == 0) row.access[id] = AccessWord(p, id);
    }
    rows.push_back(std::move(row));
  }
  // Rows are gathered in the document's order, so sorting by name has to come after the last one
  // is added.
  ByLowerName(rows);
  return rows;
}

base::Result<RealmAccessView> RealmVaultAccess(reconcile::PersonContext& person,
                                               const std::string& dir, const std::string& org) {
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmManager manager, orgs::RealmManager::Of(person, dir, org));
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, manager.ReadDoc());
  return RealmAccessView{.owner = manager.owner(), .people = AccessRows(doc.doc)};
}

}  // namespace tavry
