// The directory connector of an organisation as its managers see and name it: a service person
// invited with the admin role that reads the directory on a schedule and publishes each pass
// (`directoryRun`) and its heartbeat (`services`) into the people document. The connector
// program lives outside this one; here it is named, shown, and its published directory handed
// to a manager as a held snapshot.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string link, AddDirectoryConnector(person, dir, "acme", ""));
//   TAVRY_ASSIGN_OR_RETURN(DirectoryConnectorView v, DirectoryConnectorOf(person, dir, "acme"));
//   TAVRY_ASSIGN_OR_RETURN(DirectoryRead read, ReadPublishedDirectory(person, dir, "acme"));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_DIRECTORY_CONNECTOR_H_
#define TAVRY_ORGS_DIRECTORY_CONNECTOR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "orgs/directory_reads.h"
#include "orgs/directory_setup.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr char kDefaultConnectorName[] = "Directory connector";
inline constexpr int64_t kConnectorInviteDays = 7;
inline constexpr char kNothingPublished[] =
    "the directory connector has not read the directory yet";

// JSON, in this order: "invite", "name", "operator", "joined", "link", "settings", "reviewed",
// "run" (null when none), "service" (null when none), "proposed" (a list).
struct DirectoryConnectorView {
  std::string invite, name, op;
  bool joined = false;
  std::string link;            // only while the connector has not joined
  ConnectorSettings settings;  // with the defaults filled in
  int64_t reviewed = 0;
  std::optional<vsync::RealmDirectoryRun> run;  // without its people and groups
  std::optional<vsync::RealmService> service;
  std::vector<vsync::DirectoryPerson> proposed;  // each `id` its whole directory key
};
void WriteJson(base::JsonWriter& w, const DirectoryConnectorView& v);

// Invites a service person named `name` (trimmed; kDefaultConnectorName when empty) as an admin
// for kConnectorInviteDays, operated by the caller, and names it the connector. Owners only
// (kOwnerOnlyText). The invitation link; when naming it fails, that error, and the invitation
// stands (its record, with the link, shows in the people view).
base::Result<std::string> AddDirectoryConnector(reconcile::PersonContext& person,
                                                const std::string& dir, const std::string& org,
                                                std::string_view name);

// The connector as shown; an empty view when none is named. The run is shown, and proposes
// people, only when the current connector published it.
base::Result<DirectoryConnectorView> DirectoryConnectorOf(reconcile::PersonContext& person,
                                                          const std::string& dir,
                                                          std::string_view org);

// Holds the directory of the last published run, whichever connector published it:
// kNothingPublished without one, or one without a digest; a run that fails the checks of a
// snapshot read by hand is refused with their error.
base::Result<DirectoryRead> ReadPublishedDirectory(reconcile::PersonContext& person,
                                                   const std::string& dir, std::string_view org);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_CONNECTOR_H_
