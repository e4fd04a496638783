/*
 * Lists and changes the groups inside an organisation's people document, which a RealmManager
 * opens for this person. A change is checked and made in one EditDoc callback, so it is judged
 * against the same document it alters. The callback can answer only yes or no, so the text of a
 * refusal travels out beside it and is returned once EditDoc is done. A deleted group stays in the
 * document as a marked record, which the listing skips and later changes refuse.
 */
#include "orgs/realm_groups.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/crypto.h"
#include "base/trim_space.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

namespace {

std::string NewGroupID() {
  std::array<uint8_t, 16> id{};
  base::RandomBytes(id);
  return base::Hex(id);
}

// The change of `group` in `doc`; an error when it cannot be made, nothing written then.
std::optional<base::Error> Change(RealmDocument& doc, const std::string& id, bool created,
                                  const std::string& name, const std::vector<std::string>& people,
                                  bool remove) {
  auto held = doc.doc.groups.find(id);
  if (!created && (held == doc.doc.groups.end() || held->second.deleted)) {
    return base::Error::New(kNoSuchGroupText);
  }
  vsync::RealmGroup group;
  if (created) {
    group.id = id;
  } else {
    group = held->second;
  }
  // Deleting sets the mark and leaves the name and people in the record; the people passed in are
  // not checked.
  if (remove) {
    group.deleted = true;
  } else {
    for (const std::string& invite : people) {
      auto p = doc.doc.people.find(invite);
      if (p == doc.doc.people.end() || p->second.Removed()) {
        return base::Error::New("somebody in the group is not on the plan");
      }
    }
    // The given list replaces the old one whole, so an empty one leaves a group without people.
    group.people = people;
    if (!name.empty()) group.name = name;
  }
  group.updated_at = reconcile::StampAfter(group.updated_at);
  doc.doc.groups[id] = std::move(group);
  return std::nullopt;
}

}  // namespace

base::Result<std::vector<vsync::RealmGroup>> RealmGroups(reconcile::PersonContext& person,
                                                         const std::string& dir,
                                                         std::string_view org) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m.ReadDoc());
  std::vector<vsync::RealmGroup> out;
  for (const auto& [id, group] : doc.doc.groups) {
    if (!group.deleted) out.push_back(group);
  }
  return out;
}

base::Result<std::string> ApplyRealmGroup(reconcile::PersonContext& person, const std::string& dir,
                                          std::string_view org, std::string group,
                                          std::string_view name, std::vector<std::string> members,
                                          bool remove) {
  const std::string trimmed(base::TrimSpace(name));
  const bool created = group.empty();
  // Answered before the manager is opened, so this succeeds for anybody.
  if (created && remove) return std::string();
  if (created && trimmed.empty()) return base::Error::New("a group needs a name");
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  if (created) group = NewGroupID();
  std::sort(members.begin(), members.end());
  // unique drops only neighbouring repeats, hence the sort first: b, a, b becomes a, b, b and then
  // a, b.
  members.erase(std::unique(members.begin(), members.end()), members.end());
  std::optional<base::Error> refused;
  TAVRY_RETURN_IF_ERROR(m.EditDoc([&](RealmDocument& doc) {
    refused = Change(doc, group, created, trimmed, members, remove);
    return !refused.has_value();
  }));
  // A refusal makes the callback return false, which EditDoc does not report as an error.
  if (refused) return *refused;
  return group;
}

}  // namespace tavry::orgs
