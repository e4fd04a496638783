#include "membership/vault/vault_names.h"

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "membership/vault/permissions_test_util.h"
#include "notedoc/manifest/profiles.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

// Records a name in the home scope's profiles document as `by` signs it: about themself when
// `subject` is empty, else given to `subject`.
void Name(PermissionsVault& v, const rights::LabPerson& by, const std::string& value,
          const std::string& subject = "") {
  const std::string scope = base::Hex(v.vault->VaultId());
  notedoc::ProfileField f{.person = subject.empty() ? by.id : subject,
                          .field = "name",
                          .value = value,
                          .by = subject.empty() ? "" : by.id,
                          .at = base::NowUnixMillis()};
  auto edited = v.vault->records().EditScopeProfiles(v.vault->VaultId(), [&](crdt::Doc& doc) {
    if (subject.empty()) {
      return notedoc::PutSelfField(doc, notedoc::SignSelfField(scope, by.keys.priv.span(), f));
    }
    return notedoc::PutGivenField(doc, notedoc::SignGivenField(scope, by.keys.priv.span(), f));
  });
  ASSERT_TRUE(edited.ok() && *edited);
}

TEST(VaultNamesTest, NamesStandUntilMembershipOrProfilesChange) {
  PermissionsVault v;
  const vsync::ScopeID home = v.vault->VaultId();
  VaultNames& names = v.rights->Names();
  const std::string reader = v.lab.reader.id;
  EXPECT_EQ(names.CachedName(reader, home), ResolvedName{});

  Name(v, v.lab.reader, "Rita");
  // The empty name stays until something empties the cache.
  EXPECT_EQ(names.CachedName(reader, home), ResolvedName{});
  v.rights->RefreshManifestCache();
  EXPECT_EQ(names.CachedName(reader, home), (ResolvedName{"Rita", true}));

  Name(v, v.lab.admin, "Rita from accounts", reader);
  EXPECT_EQ(names.ScopeName(reader, home), (ResolvedName{"Rita from accounts", false}));
  v.rights->RefreshManifestCache();
  EXPECT_EQ(v.rights->NamesFor(reader, vsync::NoteID{}),
            std::vector<std::string>{"Rita from accounts"});

  // The giver is no longer an administrator: a committed membership edit empties the cache and
  // the claimed name shows again.
  v.lab.doc.members.at(v.lab.admin.id).role = "writer";
  v.Record();
  EXPECT_EQ(names.CachedName(reader, home), (ResolvedName{"Rita", true}));
}

}  // namespace
}  // namespace tavry::membership
