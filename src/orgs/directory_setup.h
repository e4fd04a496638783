// An organisation's directory setup (kept in its people document) as its owners and admins read
// and change it: the rules the last manual pass left, the connector's settings, and the
// decisions recorded for the connector (a pass reviewed, held removals released, proposed
// directory users admitted).
//
//   TAVRY_ASSIGN_OR_RETURN(RealmDirectorySetup s, RealmDirectorySetupOf(person, dir, "acme"));
//   TAVRY_RETURN_IF_ERROR(SetDirectoryConnector(person, dir, "acme", {.run_by = id}));
//   TAVRY_RETURN_IF_ERROR(ApproveHeldRemovals(person, dir, "acme", shown.digest));
//   TAVRY_RETURN_IF_ERROR(AdmitDirectoryUsers(person, dir, "acme", {"csv:u1", "csv:u2"}));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_DIRECTORY_SETUP_H_
#define TAVRY_ORGS_DIRECTORY_SETUP_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "orgs/directory_plan.h"
#include "orgs/directory_reads.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kHeldRemovalsChanged[] =
    "the held removals changed since they were shown; look at them again";
inline constexpr char kBadSchedule[] = "a schedule is 1 to 1440 minutes, a hold 0 to 100 percent";
inline constexpr char kNotAConnector[] = "that is not a directory connector of this plan";
inline constexpr int64_t kMostEveryMinutes = 1440;

// What the last manual pass left, to pre-fill the next one. JSON: "known", "kind", "url",
// "user", "rules" ({"scope", "groups" (an object), "removals"}), "provider".
struct RealmDirectorySetup {
  bool known = false;  // a setup record exists
  std::string kind, url, user;
  DirectoryRules rules;
  std::string provider;  // the same as `kind`
};
void WriteJson(base::JsonWriter& w, const RealmDirectorySetup& s);

// The connector's settings as set (0 and empty stand for the defaults). JSON: "every",
// "admissions", "holdPeople", "holdPercent".
struct ConnectorSettings {
  int64_t every = 0;       // minutes between passes, 0 to kMostEveryMinutes
  std::string admissions;  // "", "automatic" or "proposed"
  int64_t hold_people = 0, hold_percent = 0;
  friend bool operator==(const ConnectorSettings&, const ConnectorSettings&) = default;
};
void WriteJson(base::JsonWriter& w, const ConnectorSettings& s);

// The rules record a manual pass over a snapshot of `provider` from `source` keeps: the source's
// address and user (trimmed) only for "nextcloud", group names trimmed and pairs without a name
// dropped.
vsync::RealmDirectory RulesRecordOf(const std::string& provider, const DirectorySource& source,
                                    const DirectoryRules& rules);
// Whether two records hold the same rules of a manual pass (kind, url, user, scope, groups and
// removals), whatever their connector's fields.
bool SameRules(const vsync::RealmDirectory& a, const vsync::RealmDirectory& b);
// `rules` with the connector's fields of `stored` carried over.
vsync::RealmDirectory WithConnectorOf(vsync::RealmDirectory rules,
                                      const vsync::RealmDirectory& stored);

// The people document of `org` as its manager reads it: the manager's or the read's error.
base::Result<RealmDocument> ManagedDoc(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org);

// The setup of `org`: the manager's or the document's error; `known` false without a record.
base::Result<RealmDirectorySetup> RealmDirectorySetupOf(reconcile::PersonContext& person,
                                                        const std::string& dir,
                                                        std::string_view org);

// Changes `setup`, a copy of the document's setup (empty when it has none), deciding only from
// `doc`; answers whether it changed it, or why it refuses. May run more than once.
using SetupEdit =
    std::function<base::Result<bool>(const RealmDocument& doc, vsync::RealmDirectory& setup)>;

// A read-modify-write of the setup as the manager of `org`: the manager's error, the edit's
// refusal (nothing written), or the document's read and write errors. A changed setup is stored
// with its update stamp moved on; an unchanged one writes nothing.
base::Result<void> EditSetup(reconcile::PersonContext& person, const std::string& dir,
                             std::string_view org, const SetupEdit& edit);

// Names the connector `run_by` (empty: none) with `settings`. Refusals, nothing written: "no such
// admissions %q" for anything but "", "automatic" and "proposed"; kBadSchedule; kNotAConnector
// when `run_by` is not a service person of the document who is not removed. Naming another
// connector than the stored one clears `reviewed`.
base::Result<void> SetDirectoryConnector(reconcile::PersonContext& person, const std::string& dir,
                                         std::string_view org, const std::string& run_by,
                                         const ConnectorSettings& settings);

// Records the first review of a pass after a connector was named: nothing is written without a
// connector or once one is recorded.
base::Result<void> MarkDirectoryReviewed(reconcile::PersonContext& person, const std::string& dir,
                                         std::string_view org);

// Releases exactly the held removals the manager was shown: `digest` must be the one the current
// directory run holds, else kHeldRemovalsChanged and the setup keeps its release.
base::Result<void> ApproveHeldRemovals(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::string& digest);

// Appends to the admitted directory ids every non-empty id of `ids` not admitted yet, in their
// order; nothing is written when none is new.
base::Result<void> AdmitDirectoryUsers(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, const std::vector<std::string>& ids);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_SETUP_H_
