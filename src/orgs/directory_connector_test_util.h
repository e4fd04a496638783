// The directory connector program as far as an organisation sees it, for tests: it joins through
// the invitation link that naming it gave, as the service person with the admin role, and each
// pass runs the directory pass with the settings the people document holds, then publishes the
// run (`directoryRun`) and its heartbeat (`services`) there.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string link, AddDirectoryConnector(person, dir, "acme", ""));
//   TestConnector connector(org, link);
//   DirectoryOutcome out = connector.Pass(snapshot);
//
// Thread safety: as the operations it calls.
#ifndef TAVRY_ORGS_DIRECTORY_CONNECTOR_TEST_UTIL_H_
#define TAVRY_ORGS_DIRECTORY_CONNECTOR_TEST_UTIL_H_

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/crypto.h"
#include "directory/snapshot.h"
#include "orgs/directory_pass.h"
#include "orgs/org_people_test_util.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/realm_invite.h"

namespace tavry::orgs {

class TestConnector {
 public:
  TestConnector(ManagedOrg& org, const std::string& link) {
    auto invite = vsync::OpenRealmInvite(link, "");
    EXPECT_TRUE(invite.ok());
    if (invite.ok()) joined_ = AdminOf(org, folder_, Redeem(org, invite->id, invite->secret));
  }

  const std::string& invite() const { return joined_.invite; }

  // One pass over `snap`, carried out and published.
  DirectoryOutcome Pass(const directory::Snapshot& snap) {
    auto m = RealmManager::Of(*folder_.person, folder_.root(), "acme");
    EXPECT_TRUE(m.ok());
    if (!m.ok()) return {};
    auto doc = m->ReadDoc();
    EXPECT_TRUE(doc.ok());
    if (!doc.ok()) return {};
    const vsync::RealmDirectory settings = doc->doc.directory.value_or(vsync::RealmDirectory{});
    DirectoryPass pass{std::make_shared<const directory::Snapshot>(snap),
                       {{snap.provider, "", "", "", ""},
                        {settings.scope, settings.groups, settings.removals},
                        {},
                        {}},
                       false,
                       settings};
    auto out = RunDirectoryPass(*folder_.person, folder_.root(), "acme", pass);
    EXPECT_TRUE(out.ok()) << out.error().Text();
    if (!out.ok()) return {};
    Publish(*m, snap, *out);
    return *out;
  }

 private:
  void Publish(const RealmManager& m, const directory::Snapshot& snap,
               const DirectoryOutcome& out) {
    const int64_t now = base::NowUnixMillis();
    auto put = m.EditDoc([&](RealmDocument& doc) {
      vsync::RealmDirectoryRun run;
      run.connector = joined_.invite;
      run.source = snap.provider;
      for (const directory::Person& p : snap.people) {
        run.people.push_back({p.id, p.login, p.email, p.name, p.active});
      }
      for (const directory::Group& g : snap.groups) run.groups.push_back({g.id, g.name, g.members});
      run.digest = base::Hex(base::Sha256Parts({base::Bytes(fmt::format("{}", now))}));
      run.read_at = run.last_pass = now;
      run.added = int64_t(out.invited.size());
      run.removed = out.removed;
      run.held = out.held;
      run.proposed = out.proposed;
      const auto& last = doc.doc.directory_run;
      run.updated_at = reconcile::StampAfter(last ? last->updated_at : 0);
      doc.doc.directory_run = std::move(run);
      vsync::RealmService& beat = doc.doc.services[joined_.invite];
      beat.invite = joined_.invite;
      beat.job = "directory";
      beat.version = "test";
      beat.last_seen = now;
      beat.updated_at = reconcile::StampAfter(beat.updated_at);
      return true;
    });
    EXPECT_TRUE(put.ok()) << put.error().Text();
  }

  TestPerson folder_;
  Joined joined_;
};

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_CONNECTOR_TEST_UTIL_H_
