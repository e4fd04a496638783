/*
 * Checks which names ScopeNaming records, refuses or leaves alone, using a lab vault with an
 * owner, an admin, writers and a reader. Each test acts as different people on one vault through
 * NamingAs, then looks at the resolved names and at the heads of the profiles document to tell a
 * write from a call that changed nothing. The steps within a test build on each other, so their
 * order matters.
 */
#include "membership/vault/scope_naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/manifest_read.h"
#include "membership/vault/permissions_test_util.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/profiles.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// Serves both as the invitation's link and as the subject being named.
const std::string kLink = "bGlua2xpbmtsaW5rbGluaw";

struct NamingVault : PermissionsVault {
  // Every value made here shares the fixture's vault and names cache, so what one person writes is
  // visible to NameOf and to the others without any syncing.
  ScopeNaming NamingAs(const std::optional<rights::LabPerson>& who) {
    return ScopeNaming(*vault, rights->Names(), IdentityOf(who));
  }
  std::string Home() const { return base::Hex(vault->VaultId()); }
  // The profiles document's heads: unchanged heads mean nothing was written.
  std::string ProfileHeads() {
    auto doc = reconcile::ScopeStore::Of(*vault).Peek(vsync::ProfilesID(vault->VaultId()));
    // Empty when the document cannot be read, which the tests use as the sign that no name was
    // ever recorded.
    return doc.ok() ? HeadsKey(**doc) : "";
  }
  ResolvedName NameOf(const std::string& subject) {
    return rights->Names().ScopeName(subject, vault->VaultId());
  }
};

TEST(ScopeNamingTest, NameInScopeRefusalsInOrder) {
  NamingVault v;
  const rights::LabPerson writer = v.lab.Join(v.lab.owner, "writer");
  rights::LabPerson rewritten = v.lab.Join(v.lab.owner, "writer");
  // The role now says admin while the certificate was issued for a writer, so this person must not
  // count as somebody who may give names.
  v.lab.doc.members.at(rewritten.id).role = "admin";  // raised without a new certificate
  v.Record();
  const std::string reader = v.lab.reader.id;
  const std::string unknown_scope(32, '7');
  struct Case {
    const char* name;
    std::optional<rights::LabPerson> who;
    std::string scope, subject, value, want;
  };
  // Each row fails one check and passes the ones before it, in the order NameInScope makes them.
  // An empty scope stands for the home scope, which is filled in below.
  const Case cases[] = {
      {"no identity", std::nullopt, "", reader, "Rita", std::string(kNoSigningKey)},
      {"not a scope", v.lab.admin, "xyz", reader, "Rita", "not a scope id: \"xyz\""},
      {"nobody", v.lab.admin, "", "", "Rita", std::string(kNobodyToName)},
      {"empty name", v.lab.admin, "", reader, "", std::string(kNameNotRemovable)},
      {"bidirectional override", v.lab.admin, "", reader, "Rita\u202Egnp",
       std::string(kNameNotShowable)},
      {"writer", writer, "", reader, "Rita", std::string(kMayNotName)},
      {"admin without a certificate for it", rewritten, "", reader, "Rita",
       std::string(kMayNotName)},
      {"unknown subject", v.lab.admin, "", std::string(32, 'e'), "Rita",
       std::string(kNoSuchPersonToName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto named =
        v.NamingAs(c.who).NameInScope(c.scope.empty() ? v.Home() : c.scope, c.subject, c.value);
    // An assertion rather than an expectation, because the next line reads the error, which a
    // successful result does not have.
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().Text(), c.want);
  }
  // A scope this device holds no membership document of: the store's error.
  EXPECT_FALSE(v.NamingAs(v.lab.admin).NameInScope(unknown_scope, reader, "Rita").ok());
  // None of the refusals above may have created the profiles document.
  EXPECT_EQ(v.ProfileHeads(), "");
}

TEST(ScopeNamingTest, NamesMembersAndPendingInvitations) {
  NamingVault v;
  ScopeNaming admin = v.NamingAs(v.lab.admin);
  ASSERT_TRUE(v.vault->records()
                  .EditManifest([&](crdt::Doc& doc) {
                    // Gives the link an invitation that no member has redeemed, so that naming it
                    // passes the pending check although it is no member id.
                    return notedoc::PutInvite(doc, kLink, "writer", v.lab.admin.id,
                                              base::NowUnixMillis(), 0, "");
                  })
                  .ok());
  ASSERT_TRUE(admin.NameInScope(v.Home(), kLink, "Joan").ok());
  ASSERT_TRUE(admin.NameInScope(v.Home(), v.lab.reader.id, "Rita").ok());
  // The false says that the name was given by somebody else and not claimed by the reader.
  EXPECT_EQ(v.NameOf(v.lab.reader.id), (ResolvedName{"Rita", false}));
  // The same name again writes nothing; a new one replaces it, even over one dated ahead.
  const std::string heads = v.ProfileHeads();
  ASSERT_TRUE(admin.NameInScope(v.Home(), v.lab.reader.id, "Rita").ok());
  // Equal heads show that the repeated name returned before the edit, and was not just written
  // again with the same text.
  EXPECT_EQ(v.ProfileHeads(), heads);
  // Built by hand because NameInScope takes its time from the clock. The stamp lies 86,400,000
  // milliseconds, one day, ahead.
  notedoc::ProfileField ahead{.person = v.lab.reader.id,
                              .field = "name",
                              .value = "Rita A.",
                              .by = v.lab.admin.id,
                              .at = base::NowUnixMillis() + 86'400'000};
  ahead = notedoc::SignGivenField(v.Home(), v.lab.admin.keys.priv.span(), ahead);
  ASSERT_TRUE(
      admin
          .EditScopeProfiles(v.vault->VaultId(),
                             [&](crdt::Doc& doc) { return notedoc::PutGivenField(doc, ahead); })
          .ok());
  EXPECT_EQ(v.NameOf(v.lab.reader.id).value, "Rita A.");
  // With the stored field a day ahead, the owner's is stamped one millisecond past it and wins. It
  // also shows that one manager can replace a name another gave.
  ASSERT_TRUE(v.NamingAs(v.lab.owner).NameInScope(v.Home(), v.lab.reader.id, "Rita B.").ok());
  EXPECT_EQ(v.NameOf(v.lab.reader.id), (ResolvedName{"Rita B.", false}));
  // The cache was emptied by the write.
  EXPECT_EQ(v.rights->Names().CachedName(v.lab.reader.id, v.vault->VaultId()).value, "Rita B.");
}

TEST(ScopeNamingTest, SelfNames) {
  NamingVault v;
  const rights::LabPerson bea = v.lab.Join(v.lab.owner, "writer");
  const rights::LabPerson cal = v.lab.Join(v.lab.owner, "writer");
  v.Record();
  const vsync::ScopeID home = v.vault->VaultId();
  ScopeNaming nobody = v.NamingAs(std::nullopt);
  EXPECT_EQ(nobody.SetSelfName("Ann").error().Text(), kNoSigningKey);
  // Without an identity the configured name is handed back as it came, with nothing signed or
  // recorded.
  EXPECT_EQ(nobody.AdoptSelfName("Ann", true).name, "Ann");
  EXPECT_FALSE(nobody.AdoptSelfName("Ann", true).adopted);

  ScopeNaming b = v.NamingAs(bea);
  // With no claim in the home scope, adoption gives an empty name and leaves the vault name unset.
  EXPECT_EQ(b.AdoptSelfName("", false).name, "");  // nothing recorded yet
  ASSERT_TRUE(b.SetScopeSelfName("", home).ok());
  // Setting an empty name succeeds without creating the document.
  EXPECT_EQ(v.ProfileHeads(), "");
  ASSERT_TRUE(b.SetSelfName("Bea").ok());
  EXPECT_EQ(b.ScopeSelfClaim(home), "Bea");
  EXPECT_EQ(v.rights->Names().Self(), "Bea");
  // An empty name never replaces a recorded one.
  ASSERT_TRUE(b.SetScopeSelfName("", home).ok());
  EXPECT_EQ(b.ScopeSelfClaim(home), "Bea");
  // Now that "Bea" is recorded as this person's own claim, opening without a configured name finds
  // it.
  const ScopeNaming::Adopted adopted = b.AdoptSelfName("", false);
  EXPECT_EQ(adopted.name, "Bea");
  EXPECT_TRUE(adopted.adopted);
  // A configured name is recorded, not adopted.
  const ScopeNaming::Adopted configured = b.AdoptSelfName("Beatrice", true);
  EXPECT_EQ(configured.name, "Beatrice");
  EXPECT_FALSE(configured.adopted);
  // The configured name replaces the earlier claim "Bea" in the home scope, although adopted is
  // false.
  EXPECT_EQ(b.ScopeSelfClaim(home), "Beatrice");

  // A name a manager gave is not adopted as this person's own.
  ASSERT_TRUE(v.NamingAs(v.lab.admin).NameInScope(v.Home(), cal.id, "Cal").ok());
  // The home scope does resolve a name for cal, but it is not one cal claimed, so AdoptSelfName
  // returns its empty result.
  const ScopeNaming::Adopted vouched = v.NamingAs(cal).AdoptSelfName("", false);
  EXPECT_EQ(vouched.name, "");
  EXPECT_FALSE(vouched.adopted);
}

}  // namespace
}  // namespace tavry::membership
