/*
 * Checks that PutMembership returns true exactly when it changes the set's fingerprint. Each case
 * starts from a fresh set holding the stored record, puts one variant and compares the
 * fingerprints taken before and after. The same put is then repeated and must report no change.
 */
#include <gtest/gtest.h>

#include <string>

#include "vsync/person/person_set.h"

namespace tavry::vsync {
namespace {

Membership Stored() {
  Membership m;
  m.hub = "hub.example.org";
  m.org = "org-1";
  m.list = PubKey{1};
  m.member = "m-42";
  m.role = "member";
  m.nodes = {{"a.relay.example", 0}};
  m.updated_at = 1000;
  return m;
}

TEST(PersonSetPutMembership, ReportsExactlyAFingerprintChange) {
  Membership older = Stored(), newer = Stored(), older_with_node = Stored(), other_org = Stored();
  older.updated_at = 999;
  // The older copy differs in role as well, so its case would fail if a stale role replaced the
  // stored one.
  older.role = "owner";
  newer.updated_at = 1001;
  older_with_node.updated_at = 999;
  older_with_node.nodes = {{"b.relay.example", 0}};
  other_org.org = "org-2";
  const struct {
    const char* name;
    Membership put;
    bool changed;
  } cases[] = {
      {"equal to the stored one", Stored(), false},
      {"an older copy", older, false},
      {"a newer record", newer, true},
      {"an older copy bringing a node", older_with_node, true},
      {"another organisation", other_org, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PersonSet set;
    set.memberships = {Stored()};
    const Hash32 before = set.Fingerprint();
    EXPECT_EQ(set.PutMembership(c.put), c.changed);
    EXPECT_EQ(set.Fingerprint() != before, c.changed);
    EXPECT_FALSE(set.PutMembership(c.put)) << "a second put changes nothing";
  }
}

}  // namespace
}  // namespace tavry::vsync
