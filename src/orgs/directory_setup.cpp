/*
 * Reads and changes the directory setup stored inside an organisation's people document. Each
 * change goes through EditSetup, which runs a small edit on a copy of the setup inside
 * RealmManager::EditDoc and stores it only if the edit reports a change. The functions that change
 * settings or record decisions supply just that edit, so their checks look at the same document
 * the write is based on. RulesRecordOf, SameRules and WithConnectorOf work on records alone and
 * divide the fields between a manual pass and the connector.
 */
#include "orgs/directory_setup.h"

#include <algorithm>
#include <optional>

#include "base/clock.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

void WriteJson(base::JsonWriter& w, const RealmDirectorySetup& s) {
  w.BeginObject();
  w.Field("known", s.known).Field("kind", s.kind).Field("url", s.url).Field("user", s.user);
  w.Key("rules").BeginObject();
  w.Field("scope", s.rules.scope).Key("groups").BeginObject();
  // Written as one object member for each group id, so the object is empty, not absent, when there
  // are no groups.
  for (const auto& [id, name] : s.rules.groups) w.Field(id, name);
  w.EndObject().Field("removals", s.rules.removals).EndObject();
  w.Field("provider", s.provider);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ConnectorSettings& s) {
  w.BeginObject();
  w.Field("every", s.every).Field("admissions", s.admissions);
  w.Field("holdPeople", s.hold_people).Field("holdPercent", s.hold_percent);
  w.EndObject();
}

// The record's kind comes from the snapshot's provider, while `source.kind` decides whether an
// address and user are kept. The source's password is not copied. Groups {"g1": " Staff ", "g2": "
// "} are kept as {"g1": "Staff"}.
vsync::RealmDirectory RulesRecordOf(const std::string& provider, const DirectorySource& source,
                                    const DirectoryRules& rules) {
  vsync::RealmDirectory r;
  r.kind = provider;
  if (source.kind == "nextcloud") {
    r.url = std::string(base::TrimSpace(source.url));
    r.user = std::string(base::TrimSpace(source.user));
  }
  r.scope = rules.scope;
  for (const auto& [id, name] : rules.groups) {
    std::string trimmed(base::TrimSpace(name));
    if (!trimmed.empty()) r.groups[id] = std::move(trimmed);
  }
  r.removals = rules.removals;
  return r;
}

// The fields left out here are the ones WithConnectorOf carries over, `updated_at` among them, so
// a connector's decision does not make the rules look changed.
bool SameRules(const vsync::RealmDirectory& a, const vsync::RealmDirectory& b) {
  return a.kind == b.kind && a.url == b.url && a.user == b.user && a.scope == b.scope &&
         a.removals == b.removals && a.groups == b.groups;
}

// Used when new rules replace a stored record: a connector field not copied here would fall back
// to what `rules` holds, losing the setting or decision. A field added to the record belongs
// either here or in SameRules.
vsync::RealmDirectory WithConnectorOf(vsync::RealmDirectory rules,
                                      const vsync::RealmDirectory& stored) {
  rules.run_by = stored.run_by;
  rules.every = stored.every;
  rules.admissions = stored.admissions;
  rules.admit = stored.admit;
  rules.hold_people = stored.hold_people;
  rules.hold_percent = stored.hold_percent;
  rules.release_hold = stored.release_hold;
  rules.reviewed = stored.reviewed;
  rules.updated_at = stored.updated_at;
  return rules;
}

base::Result<RealmDocument> ManagedDoc(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  return m.ReadDoc();
}

base::Result<RealmDirectorySetup> RealmDirectorySetupOf(reconcile::PersonContext& person,
                                                        const std::string& dir,
                                                        std::string_view org) {
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, ManagedDoc(person, dir, org));
  RealmDirectorySetup s;
  // No record is not an error: the defaults go back with `known` still false.
  if (!doc.doc.directory) return s;
  const vsync::RealmDirectory& d = *doc.doc.directory;
  s.known = true;
  s.kind = d.kind;
  s.url = d.url;
  s.user = d.user;
  s.rules = {d.scope, d.groups, d.removals};
  s.provider = d.kind;
  return s;
}

base::Result<void> EditSetup(reconcile::PersonContext& person, const std::string& dir,
                             std::string_view org, const SetupEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  // EditDoc's callback can only answer whether to write, so a refusal travels out through this
  // variable.
  std::optional<base::Error> refused;
  auto written = m.EditDoc([&](RealmDocument& doc) {
    // The callback may run again on a newer document; a refusal from an earlier run must not
    // outlive a later success.
    refused.reset();
    // The edit works on a copy, so a refused or unchanged edit leaves the document as it was.
    // Without a stored record it starts from an empty one, and a reported change then creates the
    // record.
    vsync::RealmDirectory setup = doc.doc.directory.value_or(vsync::RealmDirectory{});
    base::Result<bool> changed = edit(doc, setup);
    if (!changed.ok()) {
      refused = changed.error();
      return false;
    }
    if (!*changed) return false;
    setup.updated_at = reconcile::StampAfter(setup.updated_at);
    doc.doc.directory = std::move(setup);
    return true;
  });
  // A failure of EditDoc itself is reported ahead of any refusal, since the edit's verdict may
  // then rest on a document that was not settled.
  if (!written.ok()) return written.error();
  if (refused) return *refused;
  return base::Ok();
}

base::Result<void> SetDirectoryConnector(reconcile::PersonContext& person, const std::string& dir,
                                         std::string_view org, const std::string& run_by,
                                         const ConnectorSettings& settings) {
  // The settings are checked before the document is opened, as these checks need nothing from it.
  const std::string& a = settings.admissions;
  if (!a.empty() && a != "automatic" && a != "proposed") {
    return base::Error::New("no such admissions " + base::Quote(a));
  }
  // `every` may be 0, which stands for the default, up to 1440. `hold_people` has no upper bound,
  // while `hold_percent` stops at 100.
  if (settings.every < 0 || settings.every > kMostEveryMinutes || settings.hold_people < 0 ||
      settings.hold_percent < 0 || settings.hold_percent > 100) {
    return base::Error::New(kBadSchedule);
  }
  return EditSetup(
      person, dir, org,
      [&](const RealmDocument& doc, vsync::RealmDirectory& setup) -> base::Result<bool> {
        // Looked up inside the edit, so a service person removed before a rerun is refused then.
        // An empty `run_by` skips the lookup and names no connector.
        if (!run_by.empty()) {
          auto p = doc.doc.people.find(run_by);
          if (p == doc.doc.people.end() || p->second.Removed() || p->second.kind != "service") {
            return base::Error::New(kNotAConnector);
          }
        }
        // Must come before `run_by` is overwritten, or the two would always be equal. Zero lets
        // MarkDirectoryReviewed record a review for the new connector; saving settings for the
        // same one keeps its review.
        if (run_by != setup.run_by) setup.reviewed = 0;
        setup.run_by = run_by;
        setup.every = settings.every;
        setup.admissions = settings.admissions;
        setup.hold_people = settings.hold_people;
        setup.hold_percent = settings.hold_percent;
        return true;
      });
}

base::Result<void> MarkDirectoryReviewed(reconcile::PersonContext& person, const std::string& dir,
                                         std::string_view org) {
  return EditSetup(person, dir, org,
                   [](const RealmDocument&, vsync::RealmDirectory& setup) -> base::Result<bool> {
                     // `reviewed` is 0 until the first review, so a later call keeps the first
                     // time instead of replacing it.
                     if (setup.run_by.empty() || setup.reviewed != 0) return false;
                     setup.reviewed = base::NowUnixMillis();
                     return true;
                   });
}

base::Result<void> ApproveHeldRemovals(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::string& digest) {
  return EditSetup(
      person, dir, org,
      [&](const RealmDocument& doc, vsync::RealmDirectory& setup) -> base::Result<bool> {
        const auto& run = doc.doc.directory_run;
        // No run, a run holding nothing and a different digest get the same refusal: in each case
        // what the manager saw is no longer what is held.
        if (!run || !run->held || run->held->digest != digest) {
          return base::Error::New(kHeldRemovalsChanged);
        }
        // Approving the same digest twice succeeds without a second write.
        if (setup.release_hold == digest) return false;
        setup.release_hold = digest;
        return true;
      });
}

base::Result<void> AdmitDirectoryUsers(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::vector<std::string>& ids) {
  return EditSetup(person, dir, org,
                   [&](const RealmDocument&, vsync::RealmDirectory& setup) -> base::Result<bool> {
                     bool added = false;
                     for (const std::string& id : ids) {
                       // The search covers ids appended earlier in this loop, so duplicates within
                       // `ids` collapse too: {"csv:u1", "", "csv:u1"} adds "csv:u1" once.
                       if (id.empty() || std::ranges::find(setup.admit, id) != setup.admit.end()) {
                         continue;
                       }
                       setup.admit.push_back(id);
                       added = true;
                     }
                     return added;
                   });
}

}  // namespace tavry::orgs
