/*
 * Names a service person as an organisation's directory connector, shows it from the people
 * document, and turns its published run into a held snapshot. Naming takes two steps in order: the
 * invitation is made first, and its id is then stored in the setup as `run_by`. The view starts
 * from that id and looks up the person, the heartbeat and the run by it. Reading the published
 * directory does not look at `run_by` and depends on the run alone.
 */
#include "orgs/directory_connector.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/trim_space.h"
#include "orgs/invite_to_realm.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_role_names.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {
namespace {

// Zero means unset, so a stored {0, "", 0, 0} shows as 15, "proposed", 5 and 10, while a hold of 2
// people stays 2. Only the shown copy is filled in.
ConnectorSettings ShownSettings(const vsync::RealmDirectory& d) {
  return {d.every < 1 ? 15 : d.every, d.admissions.empty() ? "proposed" : d.admissions,
          d.hold_people == 0 ? 5 : d.hold_people, d.hold_percent == 0 ? 10 : d.hold_percent};
}

// Proposals are stored as whole keys such as `csv:a`, while the run's people carry bare ids such
// as `a`, so the people are indexed by key first.
std::vector<vsync::DirectoryPerson> Proposed(const vsync::RealmDirectoryRun& run,
                                             const vsync::RealmDirectory& setup) {
  absl::flat_hash_map<std::string, const vsync::DirectoryPerson*> by_key;
  for (const vsync::DirectoryPerson& p : run.people) {
    // The pointers lead into `run.people`, which must stay unchanged while the map is used. Of two
    // people with the same key the first is kept.
    by_key.try_emplace(directory::Key(run.source, p.id), &p);
  }
  std::vector<vsync::DirectoryPerson> out;
  for (const std::string& key : run.proposed) {
    auto p = by_key.find(key);
    // The setup is asked as it stands now, so a person admitted after the run was published drops
    // out without a new pass.
    if (p == by_key.end() || setup.Admits(key)) continue;
    vsync::DirectoryPerson shown = *p->second;
    shown.id = key;
    out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const DirectoryConnectorView& v) {
  w.BeginObject();
  w.Field("invite", v.invite).Field("name", v.name).Field("operator", v.op);
  w.Field("joined", v.joined).Field("link", v.link).Field("settings", v.settings);
  w.Field("reviewed", v.reviewed).Field("run", v.run).Field("service", v.service);
  w.Field("proposed", v.proposed).EndObject();
}

base::Result<std::string> AddDirectoryConnector(reconcile::PersonContext& person,
                                                const std::string& dir, const std::string& org,
                                                std::string_view name) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  // Checked before the invitation is made, so a refusal leaves no invitation behind.
  if (!m.owner()) return base::Error::New(kOwnerOnlyText);
  std::string trimmed(base::TrimSpace(name));
  RealmInviteRequest req;
  req.name = trimmed.empty() ? kDefaultConnectorName : trimmed;
  req.role = "admin";
  req.days = kConnectorInviteDays;
  // The operator is kept as an invitation id; the view resolves it to a name.
  const std::string op = m.mine().invite;
  req.complete = [&](vsync::RealmPerson& p) {
    p.kind = "service";
    p.op = op;
  };
  TAVRY_ASSIGN_OR_RETURN(RealmInviteMade made, InviteToRealm(person, dir, org, req));
  auto named = EditSetup(person, dir, org, [&](const RealmDocument&, vsync::RealmDirectory& setup) {
    setup.run_by = made.invite;
    // A zero here makes the next pass report `review_due`.
    setup.reviewed = 0;
    return base::Result<bool>(true);
  });
  if (!named.ok()) return named.error();
  return made.link;
}

base::Result<DirectoryConnectorView> DirectoryConnectorOf(reconcile::PersonContext& person,
                                                          const std::string& dir,
                                                          std::string_view org) {
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, ManagedDoc(person, dir, org));
  DirectoryConnectorView v;
  const auto& setup = doc.doc.directory;
  if (!setup || setup->run_by.empty()) return v;
  v.invite = setup->run_by;
  v.reviewed = setup->reviewed;
  v.settings = ShownSettings(*setup);
  if (auto p = doc.doc.people.find(v.invite); p != doc.doc.people.end()) {
    v.name = p->second.name;
    v.joined = !p->second.member.empty();
    if (!v.joined) v.link = p->second.link;
    if (auto op = doc.doc.people.find(p->second.op); op != doc.doc.people.end()) {
      v.op = op->second.name;
    }
  }
  if (auto s = doc.doc.services.find(v.invite); s != doc.doc.services.end()) v.service = s->second;
  const auto& run = doc.doc.directory_run;
  if (run && run->connector == v.invite) {
    // Works on the document's run, since the view's copy loses its people just below.
    v.proposed = Proposed(*run, *setup);
    v.run = *run;
    v.run->people.clear();
    v.run->groups.clear();
  }
  return v;
}

base::Result<DirectoryRead> ReadPublishedDirectory(reconcile::PersonContext& person,
                                                   const std::string& dir, std::string_view org) {
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, ManagedDoc(person, dir, org));
  const auto& run = doc.doc.directory_run;
  // Without a digest the reading is unfinished, and its people could be mistaken for the whole
  // directory.
  if (!run || run->digest.empty()) return base::Error::New(kNothingPublished);
  directory::Snapshot snap;
  snap.provider = run->source;
  for (const vsync::DirectoryPerson& p : run->people) {
    snap.people.push_back({p.id, p.login, p.email, p.name, p.active});
  }
  for (const vsync::DirectoryGroup& g : run->groups) {
    snap.groups.push_back({g.id, g.name, g.members});
  }
  // The run is the connector's word only: it gets the checks a directory read by hand gets.
  TAVRY_RETURN_IF_ERROR(directory::Validate(snap));
  return HoldDirectoryRead(std::move(snap));
}

}  // namespace tavry::orgs
