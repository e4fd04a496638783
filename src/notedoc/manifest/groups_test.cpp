/*
 * Runs the group and membership functions on manifests from a Cast, whose people supply ids and
 * signing keys. Times are small integers that matter only by comparison, since a record is live
 * while its `removed_at` is below its `at`. Tests that are not about signatures pass an empty one,
 * which the writers accept. The concurrent tests make two writes on a common base and check each
 * merged document that results.
 */
#include "notedoc/manifest/groups.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Person;
using testing::Sign;

const std::string kGroup = "9a9a9a9a9a9a9a9a9a9a9a9a9a9a9a9a";

// The scope is a parameter so that a test can also sign under a scope the record does not belong
// to.
ByteString GroupSig(const Person& by, const std::string& name, int64_t at,
                    const std::string& scope) {
  return Sign(by, GroupBinding(scope, kGroup, name, by.id, at));
}

TEST(GroupsTest, StatementsAndRenames) {
  Cast cast;
  Doc doc = cast.Manifest();
  ByteString sig = GroupSig(cast.admin, "Editors", 5000, cast.scope);
  ASSERT_TRUE(PutGroup(doc, kGroup, "Editors", cast.admin.id, 5000, sig, 0).value());
  // Same time, name and signer with different signature bytes: refused, and the comparison below
  // shows that the first signature was kept.
  EXPECT_FALSE(PutGroup(doc, kGroup, "Editors", cast.admin.id, 5000, ByteString(64, 1), 0).value());
  Group g = Groups(doc).at(kGroup);
  EXPECT_EQ(g,
            (Group{.id = kGroup, .name = "Editors", .by = cast.admin.id, .at = 5000, .sig = sig}));
  EXPECT_TRUE(g.Live());
  EXPECT_TRUE(VerifyGroup(cast.scope, cast.admin.pub(), g));

  // A rename is a new statement on the same id. It needs its own signature because the name is
  // part of the binding.
  ASSERT_TRUE(PutGroup(doc, kGroup, "Writers", cast.admin.id, 6000,
                       GroupSig(cast.admin, "Writers", 6000, cast.scope), 0)
                  .value());
  g = Groups(doc).at(kGroup);
  EXPECT_EQ(g.name, "Writers");
  EXPECT_TRUE(VerifyGroup(cast.scope, cast.admin.pub(), g));

  struct Bad {
    const char* name;
    std::function<void(Group&)> change;
  };
  const std::string other_scope(32, 'f');
  // Each row spoils one thing in a copy of a record that verifies, so a row that still passes
  // points at the field the binding fails to cover.
  const Bad bad[] = {
      {"signed under another scope",
       [&](Group& x) { x.sig = GroupSig(cast.admin, x.name, x.at, other_scope); }},
      {"name changed after signing", [](Group& x) { x.name = "Owners"; }},
      {"time changed after signing", [](Group& x) { x.at += 1; }},
      {"no signature", [](Group& x) { x.sig.clear(); }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Group x = g;
    b.change(x);
    EXPECT_FALSE(VerifyGroup(cast.scope, cast.admin.pub(), x));
  }
  // An intact record under the wrong signer's key, then a key one byte short, which the length
  // check turns away.
  EXPECT_FALSE(VerifyGroup(cast.scope, cast.owner.pub(), g));
  EXPECT_FALSE(VerifyGroup(cast.scope, ByteString(31, 1), g));

  // One bad argument per row: empty id, empty name, time 0. The c_str() calls keep the rows
  // convertible to the tuple type the first one sets.
  for (auto [id, name, at] :
       {std::tuple{"", "n", 1}, {kGroup.c_str(), "", 1}, {kGroup.c_str(), "n", 0}}) {
    EXPECT_FALSE(PutGroup(doc, id, name, cast.admin.id, at, sig, 0).value());
  }
}

TEST(GroupsTest, RetiringConcurrentCopies) {
  Cast cast;
  Doc base = cast.Manifest();
  // The writes differ in name, signer and time, so the record that Groups gives shows which copy
  // it came from.
  std::vector<Doc> merged = Concurrently(
      base, [&](Doc& d) { (void)PutGroup(d, kGroup, "Editors", cast.admin.id, 5000, {}, 0); },
      [&](Doc& d) { (void)PutGroup(d, kGroup, "Writers", cast.owner.id, 5100, {}, 0); });
  // The documents come in threes that share a history, and i - i % 3 is the first of its three: 4
  // and 5 are both compared with 3.
  ASSERT_EQ(merged.size(), 6u);
  for (size_t i = 0; i < merged.size(); ++i) {
    // The copy read last gives the record, alike on every device of one history.
    EXPECT_EQ(Groups(merged[i]).at(kGroup), Groups(merged[i - i % 3]).at(kGroup));
    // Retire on a fork: merged[0] and merged[3] are compared with again in later rounds and must
    // stay as merged.
    Doc d = merged[i].Fork();
    // Retiring a group two devices made at once retires it whichever copy gives the record.
    ASSERT_TRUE(RetireGroup(d, kGroup, 5200).value());
    EXPECT_FALSE(Groups(d).at(kGroup).Live());
  }
}

TEST(GroupsTest, RetireAndRevive) {
  Cast cast;
  Doc doc = cast.Manifest();
  EXPECT_FALSE(RetireGroup(doc, kGroup, 5500).value());  // absent
  ASSERT_TRUE(PutGroup(doc, kGroup, "Editors", cast.admin.id, 5000, {}, 0).value());
  EXPECT_TRUE(RetireGroup(doc, kGroup, 5500).value());
  EXPECT_FALSE(Groups(doc).at(kGroup).Live());
  EXPECT_FALSE(RetireGroup(doc, kGroup, 5600).value());  // retired already
  // The refused second call left the first retirement time in place.
  EXPECT_EQ(Groups(doc).at(kGroup).removed_at, 5500);
  // A later statement makes it live again; one carrying its own retirement stays retired.
  ASSERT_TRUE(PutGroup(doc, kGroup, "Editors", cast.admin.id, 6000, {}, 0).value());
  // Passing 0 writes no `removed`, and even the earlier 5500 lies below the new time of 6000.
  EXPECT_TRUE(Groups(doc).at(kGroup).Live());
  ASSERT_TRUE(PutGroup(doc, kGroup, "Editors", cast.admin.id, 7000, {}, 7100).value());
  // Retired at 7100, after its own time of 7000, so the statement arrives already ended.
  EXPECT_FALSE(Groups(doc).at(kGroup).Live());
}

TEST(GroupMembersTest, AddRetireAddBack) {
  Cast cast;
  Doc doc = cast.Manifest();
  const std::string& person = cast.writer.id;
  ByteString sig =
      Sign(cast.admin, GroupMemberBinding(cast.scope, kGroup, person, cast.admin.id, 5000));
  ASSERT_TRUE(PutGroupMember(doc, kGroup, person, cast.admin.id, 5000, sig).value());
  // An empty signature does not make this a new statement; person, time and signer decide.
  EXPECT_FALSE(PutGroupMember(doc, kGroup, person, cast.admin.id, 5000, {}).value());
  std::vector<GroupMember> listed = GroupMembers(doc).at(kGroup);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(VerifyGroupMember(cast.scope, cast.admin.pub(), listed[0]));
  // The person is signed, so moving the entry to someone else breaks the signature.
  GroupMember moved = listed[0];
  moved.person = cast.reader.id;
  EXPECT_FALSE(VerifyGroupMember(cast.scope, cast.admin.pub(), moved));
  EXPECT_FALSE(VerifyGroupMember(std::string(32, 'f'), cast.admin.pub(), listed[0]));

  EXPECT_FALSE(RetireGroupMember(doc, kGroup, cast.reader.id, 5500).value());  // not listed
  EXPECT_TRUE(RetireGroupMember(doc, kGroup, person, 5500).value());
  EXPECT_FALSE(RetireGroupMember(doc, kGroup, person, 5600).value());
  // Retiring keeps the entry in the list, so code that lists members has to ask Live().
  EXPECT_FALSE(GroupMembers(doc).at(kGroup)[0].Live());
  ASSERT_TRUE(PutGroupMember(doc, kGroup, person, cast.admin.id, 6000, {}).value());
  listed = GroupMembers(doc).at(kGroup);
  // Adding the person back reuses the entry instead of leaving a retired one beside a live one.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].Live());
  EXPECT_EQ(listed[0].at, 6000);
}

TEST(GroupMembersTest, ConcurrentWritesListAPersonTwice) {
  Cast cast;
  Doc base = cast.Manifest();
  const std::string& person = cast.writer.id;
  std::vector<Doc> merged = Concurrently(
      base, [&](Doc& d) { (void)PutGroupMember(d, kGroup, person, cast.admin.id, 5000, {}); },
      [&](Doc& d) { (void)PutGroupMember(d, kGroup, person, cast.owner.id, 5100, {}); });
  ASSERT_FALSE(merged.empty());
  for (Doc& d : merged) {
    std::vector<GroupMember> listed = GroupMembers(d).at(kGroup);
    ASSERT_EQ(listed.size(), 2u);
    // Different times show that these are the two writers' entries and not one of them read twice.
    EXPECT_NE(listed[0].at, listed[1].at);
    // Retiring ends both entries: one left live would keep the person in the group.
    Doc after = d.Fork();
    ASSERT_TRUE(RetireGroupMember(after, kGroup, person, 5200).value());
    listed = GroupMembers(after).at(kGroup);
    for (const GroupMember& m : listed) {
      EXPECT_FALSE(m.Live());
      EXPECT_EQ(m.removed_at, 5200);
      EXPECT_TRUE(m.by == cast.admin.id || m.by == cast.owner.id);
    }
    EXPECT_FALSE(RetireGroupMember(after, kGroup, person, 5300).value());
  }
}

}  // namespace
}  // namespace tavry::notedoc
