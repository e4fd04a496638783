/*
 * Tests the vault roster from the signed bytes up to merges of two devices' work: the binding's
 * layout, what PutPerson and RetirePerson write or refuse, whose signatures make an entry or a
 * departure count, the sort order and concurrent copies. The table tests start each case from a
 * new cast manifest, write through the two writers and read back with VaultPeople, which also
 * shows entries that do not count. Entries mostly come from cast.Listed, signed by the given
 * person for the given time; some are altered afterwards to break the signature.
 */
#include "notedoc/manifest/roster.h"

#include <gtest/gtest.h>

#include <functional>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Messages;

const std::string kAnn = "a0000000000000000000000000000001";
const std::string kBob = "b0000000000000000000000000000002";

TEST(RosterTest, BindingBytes) {
  Cast cast;
  Person p = cast.Listed(kAnn, "Ann", "writer", cast.owner, 0x0102030405060708);
  // Worked out, 21 bytes of tag, twice 4 + 32 for scope and person id, 4 + 3 for the name, 4 + 6
  // for the role, 8 for the time and 4 + 32 for the recorder make 154.
  ByteString b = VaultPersonBinding(cast.scope, p);
  ASSERT_EQ(b.size(), 154u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 21), "tavry/vault-person/v1");
  // The time stands without a length, right after the role.
  const size_t time_at = 21 + 36 + 36 + 7 + 10;
  EXPECT_EQ(ByteString(b.begin() + time_at, b.begin() + time_at + 8),
            (ByteString{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Each step writes over the cast's manifest; `wrote` is what the writer answers and `commits`
// how many commits it made.
TEST(RosterTest, Writers) {
  Cast cast;
  Person ann = cast.Listed(kAnn, "Ann", "writer", cast.owner, 5000);
  struct Case {
    const char* name;
    std::function<void(Doc&)> before;
    std::function<base::Result<bool>(Doc&)> write;
    bool wrote;
    // Null where nobody may be listed afterwards.
    std::function<void(const Person&)> check;
  };
  // The person is copied into the inner lambda, which runs after the parameter is gone.
  auto put = [](Person p) { return [p](Doc& d) { return PutPerson(d, p); }; };
  auto listed = [&](Doc& d) { ASSERT_TRUE(PutPerson(d, ann).value()); };
  auto retired = [&](Doc& d) {
    listed(d);
    ASSERT_TRUE(RetirePerson(d, kAnn, 6000).value());
  };
  // Differs from ann in time and signature only, so it is refused while she is live and accepted
  // once she has left.
  Person later = cast.Listed(kAnn, "Ann", "writer", cast.owner, 9000);
  Person admin_role = cast.Listed(kAnn, "Ann", "admin", cast.owner, 9000);
  Person no_id = ann;
  no_id.id.clear();
  const Case cases[] = {
      {"an empty id", [](Doc&) {}, put(no_id), false, nullptr},
      {"a new person", [](Doc&) {}, put(ann), true,
       [&](const Person& p) {
         EXPECT_EQ(p, (Person{ann.id, "Ann", "writer", 5000, cast.owner.id, ann.sig, 0, true}));
       }},
      {"the same person at a new time", listed, put(later), false,
       [&](const Person& p) { EXPECT_EQ(p.added_at, 5000); }},
      {"a new role", listed, put(admin_role), true,
       [&](const Person& p) {
         EXPECT_EQ(p,
                   (Person{ann.id, "Ann", "admin", 9000, cast.owner.id, admin_role.sig, 0, true}));
       }},
      {"retiring", listed, [](Doc& d) { return RetirePerson(d, kAnn, 6000); }, true,
       [](const Person& p) { EXPECT_EQ(p.left_at, 6000); }},
      {"retiring twice", retired, [](Doc& d) { return RetirePerson(d, kAnn, 7000); }, false,
       [](const Person& p) { EXPECT_EQ(p.left_at, 6000); }},
      {"retiring at time 0", listed, [](Doc& d) { return RetirePerson(d, kAnn, 0); }, false,
       [](const Person& p) { EXPECT_TRUE(p.Live()); }},
      {"retiring nobody", [](Doc&) {}, [](Doc& d) { return RetirePerson(d, kAnn, 6000); }, false,
       nullptr},
      {"recording a retired person", retired, put(later), true,
       [](const Person& p) {
         EXPECT_TRUE(p.Live());
         EXPECT_EQ(p.added_at, 9000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    c.before(doc);
    size_t commits = Messages(doc).size();
    EXPECT_EQ(c.write(doc).value(), c.wrote);
    std::vector<std::string> after = Messages(doc);
    ASSERT_EQ(after.size(), commits + (c.wrote ? 1 : 0));
    if (c.wrote) {
      EXPECT_EQ(after.back(), "scope.membership");
    }
    PersonMap people = VaultPeople(doc);
    if (!c.check) {
      EXPECT_TRUE(people.empty());
      continue;
    }
    ASSERT_EQ(people.size(), 1u);
    c.check(people.at(kAnn));
  }
}

// Whose signature makes an entry count.
TEST(RosterTest, Verified) {
  Cast cast;
  auto remove_admin = [&](Doc& d) {
    ASSERT_TRUE(RemoveMemberBy(d, cast.admin.id, cast.owner.id, 3500, cast.owner.priv()).value());
  };
  struct Case {
    const char* name;
    std::function<void(Doc&)> before;
    Person entry;
    bool verified;
  };
  // The signature itself fits the entry here; it does not count because the forger is no member of
  // the manifest.
  Person forged = cast.Listed(kAnn, "Ann", "owner", cast.forger, 5000);
  Person renamed = cast.Listed(kAnn, "Ann", "owner", cast.owner, 5000);
  renamed.name = "Anna";
  Person misnamed = cast.Listed(kAnn, "Ann", "writer", cast.owner, 5000);
  // Both may record people, but the owner's signature is now checked under the admin's key.
  misnamed.added_by = cast.admin.id;
  const Case cases[] = {
      {"by the owner", [](Doc&) {}, cast.Listed(kAnn, "Ann", "owner", cast.owner, 5000), true},
      {"by an admin", [](Doc&) {}, cast.Listed(kAnn, "Ann", "writer", cast.admin, 5000), true},
      {"by forger, claiming owner", [](Doc&) {}, forged, false},
      {"by a writer", [](Doc&) {}, cast.Listed(kAnn, "Ann", "reader", cast.writer, 5000), false},
      {"a name changed after signing", [](Doc&) {}, renamed, false},
      {"signed by one, naming another", [](Doc&) {}, misnamed, false},
      {"no signature", [](Doc&) {},
       Person{kAnn, "Ann", "writer", 5000, cast.owner.id, {}, 0, false}, false},
      {"by an admin before his removal", remove_admin,
       cast.Listed(kAnn, "Ann", "writer", cast.admin, 3000), true},
      {"by an admin after his removal", remove_admin,
       cast.Listed(kAnn, "Ann", "writer", cast.admin, 4000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    // The removal is written before the entry, yet the one signed at 3000 counts: the signed time
    // decides, not the order of writing.
    c.before(doc);
    // Succeeds for forged and unsigned entries too, as PutPerson stores without verifying.
    ASSERT_TRUE(PutPerson(doc, c.entry).value());
    Person got = VaultPeople(doc).at(kAnn);
    EXPECT_EQ(got.verified, c.verified);
    EXPECT_EQ(got.role, c.entry.role);  // shown either way
  }
  // A manifest that names no scope binds nothing.
  Doc bare = Doc::New();
  // Without a scope id RecorderCheck finds no signer, so even the owner's entry stays unverified.
  ASSERT_TRUE(PutPerson(bare, cast.Listed(kAnn, "Ann", "owner", cast.owner, 5000)).value());
  EXPECT_FALSE(VaultPeople(bare).at(kAnn).verified);
}

// Whose signature makes a departure count: the adder's, the person's own, an admin's.
TEST(RosterTest, SignedDeparture) {
  Cast cast;
  // Ann's entry names the writer's member key as the person, so the writer is Ann.
  const std::string ann = cast.writer.id;
  const Person entry = cast.Listed(ann, "Ann", "writer", cast.admin, 5000);
  auto signed_by = [&](const testing::Person& by, int64_t at) {
    // `at` is copied because the lambda outlives the call; `by` refers to a person inside cast,
    // which lives to the end of the test.
    return [&, at](Doc& d) {
      const ByteString sig = Sign(by, RosterRetirementBinding(cast.scope, entry, at, by.id));
      return RetirePerson(d, ann, at, by.id, sig);
    };
  };
  struct Case {
    const char* name;
    std::function<base::Result<bool>(Doc&)> retire;
    bool counts;
  };
  // The reader is a member, but neither added Ann, is Ann, nor admits others. The forger's key
  // belongs to no member.
  const Case cases[] = {
      {"by the adder", signed_by(cast.admin, 6000), true},
      {"by the person", signed_by(cast.writer, 6000), true},
      {"by the owner", signed_by(cast.owner, 6000), true},
      {"by a reader", signed_by(cast.reader, 6000), false},
      {"by the forger", signed_by(cast.forger, 6000), false},
      {"unsigned", [&](Doc& d) { return RetirePerson(d, ann, 6000); }, false},
      {"a signature over another time",
       [&](Doc& d) {
         // Signed for 6000 and stored as 7000, so the message rebuilt at reading differs from the
         // signed one.
         const ByteString sig =
             Sign(cast.owner, RosterRetirementBinding(cast.scope, entry, 6000, cast.owner.id));
         return RetirePerson(d, ann, 7000, cast.owner.id, sig);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    ASSERT_TRUE(PutPerson(doc, entry).value());
    // RetirePerson answers true in the failing cases as well; only the reading below tells them
    // apart.
    ASSERT_TRUE(c.retire(doc).value());
    const Person got = VaultPeople(doc).at(ann);
    EXPECT_EQ(got.left_signed, c.counts);
    EXPECT_EQ(got.SignedLeftAt(), c.counts ? got.left_at : 0);
  }
}

TEST(RosterTest, SortedByteOrder) {
  Cast cast;
  Doc doc = cast.Manifest();
  // The two people named bea are told apart by id, b2 before c3, and Zoe precedes them because 'Z'
  // is a smaller byte than 'b'.
  const std::string ids[] = {"c3", "a1", "b2", "d4"};
  const std::string names[] = {"bea", "Zoe", "bea", "Ann"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(PutPerson(doc, cast.Listed(ids[i], names[i], "writer", cast.owner, 5000)).value());
  }
  std::vector<std::string> order;
  for (const Person& p : SortedPeople(CountingPeople(doc))) order.push_back(p.name + "/" + p.id);
  EXPECT_EQ(order, (std::vector<std::string>{"Ann/d4", "Zoe/a1", "bea/b2", "bea/c3"}));
}

TEST(RosterTest, ConcurrentLeaveTimes) {
  Cast cast;
  Doc base = cast.Manifest();
  ASSERT_TRUE(PutPerson(base, cast.Listed(kAnn, "Ann", "writer", cast.owner, 5000)).value());
  // Written past RetirePerson, which refuses time 0 and would leave one side without a concurrent
  // value.
  auto left_at = [](int64_t t) {
    return
        [t](Doc& d) { d.Put(WriteTarget(d, "roster", kAnn).value(), "leftAt", crdt::NewInt(t)); };
  };
  for (Doc& doc : Concurrently(base, left_at(0), left_at(1000))) {
    Person p = VaultPeople(doc).at(kAnn);
    // The larger value wins in both merge orders, so a 0 written elsewhere at the same time does
    // not undo a departure.
    EXPECT_EQ(p.left_at, 1000);
    EXPECT_FALSE(p.Live());
  }
}

// Two devices record one person at once, so the person's entry exists twice. The device that
// made more changes first wins the map, so the other copy is the one read last.
TEST(RosterTest, ConcurrentCopiesOfOnePerson) {
  Cast cast;
  Person good = cast.Listed(kAnn, "Ann", "writer", cast.owner, 5000);
  Person forged = cast.Listed(kAnn, "Mallory", "owner", cast.forger, 5000);
  auto put = [](Person p, int pad) {
    return [p, pad](Doc& d) {
      for (int i = 0; i < pad; ++i) d.Put(kRootObjId, "pad", crdt::NewInt(i));
      ASSERT_TRUE(PutPerson(d, p).value());
    };
  };
  for (bool forged_last : {true, false}) {
    SCOPED_TRACE(forged_last ? "forged copy read last" : "good copy read last");
    Doc base = cast.Manifest();
    // Bob is recorded before the split so that both devices share one roster map and only Ann's
    // entry is doubled; the at(0) below relies on that.
    ASSERT_TRUE(PutPerson(base, cast.Listed(kBob, "Bob", "writer", cast.owner, 4000)).value());
    for (Doc& doc :
         Concurrently(base, put(good, forged_last ? 8 : 0), put(forged, forged_last ? 0 : 8))) {
      std::vector<ObjId> copies = MapObjs(doc, MapObjs(doc, kRootObjId, "roster").at(0), kAnn);
      ASSERT_EQ(copies.size(), 2u);
      // Guards the setup: were the copies read in the other order, the case would pass without
      // testing what its name says.
      ASSERT_EQ(Str(doc, copies.back(), "name"), forged_last ? "Mallory" : "Ann");
      Person got = VaultPeople(doc).at(kAnn);
      EXPECT_TRUE(got.verified);
      EXPECT_EQ(got.name, "Ann");
      // What the writers put lands in the copy that is read back.
      ASSERT_TRUE(RetirePerson(doc, kAnn, 6000).value());
      EXPECT_FALSE(VaultPeople(doc).at(kAnn).Live());
      ASSERT_TRUE(PutPerson(doc, good).value());
      EXPECT_TRUE(VaultPeople(doc).at(kAnn).Live());
      // Refused because the entry read back is already live with the same name, role and recorder;
      // a write gone to the other copy would have left it retired.
      EXPECT_FALSE(PutPerson(doc, good).value());
    }
  }
  // Two verified copies: the last read counts, and writers still land where it is read.
  Person bob_a = cast.Listed(kBob, "Bob", "writer", cast.owner, 5000);
  Person bob_b = cast.Listed(kBob, "Robert", "writer", cast.admin, 5001);
  Doc base = cast.Manifest();
  // Nobody is recorded before this split, so the roster map itself can exist twice, not just the
  // entry.
  for (Doc& doc : Concurrently(
           base, [&](Doc& d) { ASSERT_TRUE(PutPerson(d, bob_a).value()); },
           [&](Doc& d) { ASSERT_TRUE(PutPerson(d, bob_b).value()); })) {
    Person got = VaultPeople(doc).at(kBob);
    EXPECT_TRUE(got.verified);
    // Takes whichever entry is not shown, since putting the shown one again would be refused as
    // unchanged and prove nothing.
    Person renamed = got.name == "Bob" ? bob_b : bob_a;
    ASSERT_TRUE(PutPerson(doc, renamed).value());
    EXPECT_EQ(VaultPeople(doc).at(kBob).name, renamed.name);
  }
}

}  // namespace
}  // namespace tavry::notedoc
