/*
 * Exercises the profile fields from their signed bytes up to what a reader is shown. The cast
 * supplies people with keys and ready-signed fields, which the tests put into fresh documents and
 * read back both raw and verified. Merge tests write to one base document from two sides and check
 * every resulting copy, so the outcome may not depend on merge order. Signing times are small
 * numbers picked for their order against each other and against the admin's removal at 3500.
 */
#include "notedoc/manifest/profiles.h"

#include <gtest/gtest.h>

#include <functional>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Messages;

const std::string kInvitee = "c0000000000000000000000000000003";

// The winning map of the person's self field "name".
ObjId WinningNameField(const Reader& r, const std::string& person) {
  // Taking the first map at each step follows the winning copy. Tests use it to reach the stored
  // map directly, past the writers and their checks.
  ObjId at = kRootObjId;
  for (std::string_view key : {std::string_view("people"), std::string_view(person),
                               std::string_view("self"), std::string_view("name")}) {
    at = MapObjs(r, at, key).at(0);
  }
  return at;
}

TEST(ProfilesTest, BindingBytes) {
  Cast cast;
  // The time has two different low bytes, so the expected ending 1, 2 also pins the byte order.
  ProfileField f{.person = cast.writer.id, .field = "name", .value = "Ann", .at = 0x0102};
  ByteString self = FieldBinding(kSelfFieldLabel, cast.scope, f);
  // 19 bytes of label, 4 + 32 each for scope and person, 4 + 4 for "name", 4 + 3 for "Ann", 4 for
  // the empty giver and 4 + 8 for the time make 122.
  ASSERT_EQ(self.size(), 122u);
  EXPECT_EQ(std::string(self.begin(), self.begin() + 19), "tavry/self-field/v2");
  // The empty giver, then the time with its length 8.
  EXPECT_EQ(ByteString(self.end() - 16, self.end()),
            (ByteString{0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 1, 2}));
  f.by = cast.admin.id;
  ByteString given = FieldBinding(kGivenFieldLabel, cast.scope, f);
  // The given label is one byte longer than the self label, and the giver's id fills its 32 bytes
  // behind a length prefix that was already there.
  EXPECT_EQ(given.size(), 122u + 1 + 32);
  EXPECT_EQ(std::string(given.begin(), given.begin() + 20), "tavry/given-field/v2");
}

TEST(ProfilesTest, SelfFields) {
  Cast cast;
  const ByteString key = cast.writer.pub();
  auto verified = [&](const Doc& d) {
    return VerifiedSelfField(d, cast.scope, cast.writer.id, "name", key);
  };
  Doc doc = Doc::New();
  EXPECT_FALSE(SelfField(doc, cast.writer.id, "name").has_value());
  ProfileField ann = cast.SelfOf(cast.writer, "name", "Ann", 100);
  EXPECT_TRUE(ann.by.empty());
  ASSERT_TRUE(PutSelfField(doc, ann).value());
  EXPECT_EQ(Messages(doc).back(), "scope.profile");
  EXPECT_EQ(SelfField(doc, cast.writer.id, "name"), ann);
  EXPECT_EQ(verified(doc), "Ann");
  // Three ways to miss with an intact field: another person's key, a key of 31 bytes, which is
  // turned away before any signature check, and another scope id, which changes the signed
  // message.
  EXPECT_EQ(VerifiedSelfField(doc, cast.scope, cast.writer.id, "name", cast.reader.pub()), "");
  EXPECT_EQ(VerifiedSelfField(doc, cast.scope, cast.writer.id, "name", ByteString(31, 1)), "");
  EXPECT_EQ(VerifiedSelfField(doc, cast.owner.id, cast.writer.id, "name", key), "");
  // Signed with a giver named, stored as a self field: signing and checking both leave it out.
  ProfileField named = ann;
  named.by = cast.admin.id;
  // The time has to pass the stored 100, or the put below would be refused as not newer.
  named.at = 150;
  named = SignSelfField(cast.scope, cast.writer.priv(), named);
  ASSERT_TRUE(PutSelfField(doc, named).value());
  EXPECT_EQ(SelfField(doc, cast.writer.id, "name")->by, "");
  EXPECT_EQ(verified(doc), "Ann");
  // A field stored straight with a giver in it still verifies: the stored `by` is ignored.
  doc.Put(WinningNameField(doc, cast.writer.id), "by", crdt::NewStr(cast.admin.id));
  doc.Commit("", 1);
  EXPECT_EQ(verified(doc), "Ann");
}

// Writes that must leave the document as it was.
TEST(ProfilesTest, RefusedWrites) {
  Cast cast;
  // Complete and signed, so each case below fails only for the one part it clears.
  ProfileField ok = cast.SelfOf(cast.writer, "name", "Ann", 100);
  struct Case {
    const char* name;
    std::function<void(ProfileField&)> spoil;
  };
  const Case cases[] = {
      {"no person", [](ProfileField& f) { f.person.clear(); }},
      {"no field", [](ProfileField& f) { f.field.clear(); }},
      {"no value", [](ProfileField& f) { f.value.clear(); }},
      {"no signature", [](ProfileField& f) { f.sig.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileField f = ok;
    c.spoil(f);
    Doc doc = Doc::New();
    EXPECT_FALSE(PutSelfField(doc, f).value());
    // The same self-signed field serves for the given writer, since neither writer looks at whom a
    // signature belongs to.
    EXPECT_FALSE(PutGivenField(doc, f).value());
    EXPECT_TRUE(Messages(doc).empty());
    // Not even the schema number may appear, which holds because the checks run before the first
    // write.
    EXPECT_TRUE(doc.Keys(kRootObjId).empty());
  }
}

// Two devices wrote one field's map at once, at 100 and at 200.
TEST(ProfilesTest, NewestCopyWins) {
  Cast cast;
  Doc base = Doc::New();
  auto put = [&](int64_t at, const char* value) {
    return [&, at, value](Doc& d) {
      ASSERT_TRUE(PutSelfField(d, cast.SelfOf(cast.writer, "name", value, at)).value());
    };
  };
  // The base is empty, so each side creates its own maps on the way to the field and the merged
  // document holds two separate field maps.
  std::vector<Doc> copies = Concurrently(base, put(200, "Ann"), put(100, "Anne"));
  ASSERT_EQ(copies.size(), 6u);
  for (Doc& doc : copies) {
    EXPECT_EQ(SelfField(doc, cast.writer.id, "name")->at, 200);
    EXPECT_EQ(VerifiedSelfField(doc, cast.scope, cast.writer.id, "name", cast.writer.pub()), "Ann");
    // Both copies count here: 200 ties with the newest and is refused, even where the map at 100
    // is the winning one.
    EXPECT_FALSE(PutSelfField(doc, cast.SelfOf(cast.writer, "name", "Annie", 200)).value());
    ASSERT_TRUE(PutSelfField(doc, cast.SelfOf(cast.writer, "name", "Annie", 201)).value());
    EXPECT_EQ(VerifiedSelfField(doc, cast.scope, cast.writer.id, "name", cast.writer.pub()),
              "Annie");
  }
  // The same stored time on two copies: the winning copy, read first, stays.
  for (Doc& doc : Concurrently(base, put(300, "Ann"), put(300, "Anne"))) {
    // Which of the two values wins is not fixed, so the expectation is read from the winning map
    // instead of being spelled out.
    ProfileField first = *SelfField(doc, cast.writer.id, "name");
    EXPECT_EQ(first.value, Str(doc, WinningNameField(doc, cast.writer.id), "value"));
  }
}

// Two devices wrote new values into one existing field map at once; the value that wins the map
// is the older write's, the time the newer's.
TEST(ProfilesTest, MixedFieldReadsEmptyUntilWritten) {
  Cast cast;
  Doc base = Doc::New();
  // Unlike the test above, the field map exists before the sides part, so both write into the same
  // map and its keys are merged one by one.
  ASSERT_TRUE(PutSelfField(base, cast.SelfOf(cast.writer, "name", "Ann", 100)).value());
  auto newer = [&](Doc& d) {
    ASSERT_TRUE(PutSelfField(d, cast.SelfOf(cast.writer, "name", "Anna", 301)).value());
  };
  auto older_later_ops = [&](Doc& d) {
    // The padding moves this side's operation count ahead, so its later puts win the merge
    // although its signing time, 300, is the lower one.
    for (int i = 0; i < 8; ++i) d.Put(kRootObjId, "pad", crdt::NewInt(i));
    ASSERT_TRUE(PutSelfField(d, cast.SelfOf(cast.writer, "name", "Anne", 300)).value());
  };
  std::vector<Doc> copies = Concurrently(base, newer, older_later_ops);
  ASSERT_EQ(copies.size(), 6u);
  for (Doc& doc : copies) {
    // "Anne" was signed with 300 but is read with 301, so no signature covers the pair and the
    // verified reader shows nothing.
    ProfileField mixed = *SelfField(doc, cast.writer.id, "name");
    ASSERT_EQ(mixed.value, "Anne");
    ASSERT_EQ(mixed.at, 301);
    EXPECT_EQ(VerifiedSelfField(doc, cast.scope, cast.writer.id, "name", cast.writer.pub()), "");
    // The next write has to beat the merged time 301, not the 300 that "Anne" was signed with; it
    // then replaces value, time and signature together.
    ASSERT_TRUE(PutSelfField(doc, cast.SelfOf(cast.writer, "name", "Anne", 302)).value());
    EXPECT_EQ(VerifiedSelfField(doc, cast.scope, cast.writer.id, "name", cast.writer.pub()),
              "Anne");
  }
}

// Who may give a name, judged against the members the caller passes.
TEST(ProfilesTest, GivenFields) {
  Cast cast;
  Doc manifest = cast.Manifest();
  ASSERT_TRUE(
      RemoveMemberBy(manifest, cast.admin.id, cast.owner.id, 3500, cast.owner.priv()).value());
  // Includes the removed admin, whose entry is needed to judge what he signed before he left.
  const MemberMap members = Members(manifest);
  ASSERT_FALSE(members.at(cast.admin.id).Active());
  struct Case {
    const char* name;
    ProfileField field;
    std::string shown;
  };
  ProfileField misnamed = cast.GivenBy(cast.owner, kInvitee, "name", "Ann", 5000);
  misnamed.by = cast.admin.id;
  // Signed under the self label and with no giver, so there is no member to look up for it.
  ProfileField self_signed = cast.SelfOf(cast.owner, "name", "Ann", 5000);
  self_signed.person = kInvitee;
  const Case cases[] = {
      {"by the owner", cast.GivenBy(cast.owner, kInvitee, "name", "Ann", 5000), "Ann"},
      {"by a writer", cast.GivenBy(cast.writer, kInvitee, "name", "Ann", 5000), ""},
      {"by a non-member", cast.GivenBy(cast.forger, kInvitee, "name", "Ann", 5000), ""},
      {"by admin before his removal", cast.GivenBy(cast.admin, kInvitee, "name", "Ann", 3000),
       "Ann"},
      {"by admin at his removal", cast.GivenBy(cast.admin, kInvitee, "name", "Ann", 3500), ""},
      {"by admin after his removal", cast.GivenBy(cast.admin, kInvitee, "name", "Ann", 4000), ""},
      {"naming another giver", misnamed, ""},
      {"a self signature", self_signed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = Doc::New();
    // Each field is stored, even those that must not be shown: the writer asks for a signature but
    // does not judge it or the giver.
    ASSERT_TRUE(PutGivenField(doc, c.field).value());
    EXPECT_EQ(VerifiedGivenField(doc, cast.scope, kInvitee, "name", members), c.shown);
    EXPECT_FALSE(SelfField(doc, kInvitee, "name").has_value());
  }
  // Re-admitted after the removal: what he gives from then on counts again.
  Doc doc = Doc::New();
  ASSERT_TRUE(PutGivenField(doc, cast.GivenBy(cast.admin, kInvitee, "name", "Ann", 4500)).value());
  MemberMap readmitted = members;
  // Added at 4000, after the removal at 3500, so the field signed at 4500 falls in his second
  // membership. `removed_at` stays set, which makes the check weigh both times.
  readmitted.at(cast.admin.id).added_at = 4000;
  EXPECT_EQ(VerifiedGivenField(doc, cast.scope, kInvitee, "name", readmitted), "Ann");
}

}  // namespace
}  // namespace tavry::notedoc
