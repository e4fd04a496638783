/*
 * Checks how concurrent copies of one member's record fold into a single reading, and what the
 * member writers answer when called again. The fold tests let two forks edit separately and put
 * the same expectations to each document the merge helper returns. The write test works through
 * one document in sequence, so each call there depends on the state left by the calls before it.
 */
#include "notedoc/manifest/members.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;

// Used by the raw writes and by the lookups, so both forks write under the same key and the fold
// has two copies to settle.
const std::string kID = "0123456789abcdef0123456789abcdef";

// Puts the fields of `m` straight into the member's map, as a device of another build might.
void Write(Doc& d, const Member& m) {
  ObjId e = WriteTarget(d, "members", kID).value();
  // Empty and zero fields are not written, so the fold meets them as absent rather than as empty
  // values; `added_at` is written even when zero.
  if (!m.role.empty()) d.Put(e, "role", crdt::NewStr(m.role));
  if (!m.cert.empty()) d.Put(e, "memberCert", crdt::NewBytes(m.cert));
  if (!m.color.empty()) d.Put(e, "color", crdt::NewStr(m.color));
  d.Put(e, "addedAt", crdt::NewInt(m.added_at));
  if (m.removed_at) d.Put(e, "removedAt", crdt::NewInt(m.removed_at));
  if (!m.removal_sig.empty()) d.Put(e, "removalSig", crdt::NewBytes(m.removal_sig));
  if (!m.removed_by.empty()) d.Put(e, "removedBy", crdt::NewStr(m.removed_by));
  d.Commit("", 1);
}

Member M(Role role, ByteString cert, int64_t added, int64_t removed = 0, ByteString sig = {},
         std::string color = "") {
  Member m;
  m.role = std::move(role);
  m.cert = std::move(cert);
  m.added_at = added;
  m.removed_at = removed;
  m.removal_sig = std::move(sig);
  // A non-zero removal time also names a remover, so the signed and unsigned removals below differ
  // in signature and time only.
  m.removed_by = removed ? "x" : "";
  m.color = std::move(color);
  return m;
}

// Two devices create the member's map at once; both merge orders and a reload read alike.
TEST(MembersFoldTest, ConcurrentCopies) {
  // Filler bytes, not real signatures: this test reads through `RawMembers`, and the rows expect
  // such a certificate to count as one.
  const ByteString cert(64, 1), sig(64, 2);
  struct Case {
    const char* name;
    Member a, b;
    Role role;
    int64_t added, removed;
    bool signed_removal;
  };
  // The lower-role rule does not carry over to certified copies: owner at 10 against writer at 20
  // reads writer, yet with two certificates reader at 10 against admin at 20 reads admin. For
  // removals a signature outweighs time: signed 50 beats unsigned 90, and 90 wins once both are
  // signed.
  const Case cases[] = {
      {"certified beats uncertified", M("reader", cert, 10), M("owner", {}, 20), "reader", 10, 0,
       false},
      {"uncertified: lower role, later time", M("owner", {}, 10), M("writer", {}, 20), "writer", 20,
       0, false},
      {"both certified: the later admission", M("reader", cert, 10), M("admin", cert, 20), "admin",
       20, 0, false},
      {"signed earlier removal beats unsigned later", M("writer", {}, 10, 50, sig),
       M("writer", {}, 10, 90), "writer", 10, 50, true},
      {"the later of two signed removals", M("writer", {}, 10, 50, sig),
       M("writer", {}, 10, 90, sig), "writer", 10, 90, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc base = Doc::New();
    for (Doc& doc : Concurrently(
             base, [&](Doc& d) { Write(d, c.a); }, [&](Doc& d) { Write(d, c.b); })) {
      Member got = RawMembers(doc).at(kID);
      EXPECT_EQ(got.role, c.role);
      EXPECT_EQ(got.added_at, c.added);
      EXPECT_EQ(got.removed_at, c.removed);
      EXPECT_EQ(got.removal_sig.empty(), !c.signed_removal);
    }
  }
}

// An admin's removal at 5000 races a readmission at 4000 or at 6000. The removal time survives the
// merge in both runs, and the member is active only where the readmission is later: 6000 > 5000
// holds, 4000 > 5000 does not.
TEST(MembersFoldTest, RemovalBesideReadmission) {
  Cast cast;
  Doc base = cast.Manifest();
  Member writer = RawMembers(base).at(cast.writer.id);
  for (int64_t readmit_at : {4000, 6000}) {
    SCOPED_TRACE(readmit_at);
    // Forked anew in each pass, so the 6000 run does not inherit the edits of the 4000 run.
    Doc start = base.Fork();
    for (Doc& doc : Concurrently(
             start,
             [&](Doc& d) {
               ASSERT_TRUE(RemoveMemberBy(d, cast.writer.id, cast.admin.id, 5000, cast.admin.priv())
                               .value());
             },
             [&](Doc& d) {
               ASSERT_TRUE(
                   ReadmitMemberAs(d, cast.writer.id,
                                   cast.Certified(cast.writer, cast.admin, "reader", readmit_at))
                       .value());
             })) {
      Member got = Members(doc).at(cast.writer.id);
      EXPECT_EQ(got.removed_at, 5000);
      EXPECT_EQ(got.Active(), readmit_at > 5000);
    }
  }
}

TEST(MembersWriteTest, PutAdmitReadmit) {
  Doc doc = Doc::New();
  Member m;
  m.id = kID;
  m.sign_pub = ByteString(32, 1);
  m.role = "writer";
  m.provisional = true;
  m.added_at = 10;
  EXPECT_TRUE(PutMember(doc, m).value());
  EXPECT_FALSE(PutMember(doc, m).value());
  // Offers a new key and a new color together: the call reports true because of the color, while
  // the listed key stays as it was.
  Member changed = m;
  changed.sign_pub = ByteString(32, 2);
  changed.color = "red";
  EXPECT_TRUE(PutMember(doc, changed).value());
  Member got = Members(doc).at(kID);
  EXPECT_EQ(got.sign_pub, m.sign_pub);  // keys never change once listed
  EXPECT_EQ(got.color, "red");
  EXPECT_TRUE(got.provisional);

  EXPECT_EQ(PutMemberAdmission(doc, "nobody", "by", ByteString(64, 3), "").error().Text(),
            "notedoc: no member nobody to admit");
  // An empty certificate gives false, whereas an unlisted id gives an error. The first real
  // certificate ends the provisional state and sets the role; a second one, filled with 4 instead
  // of 3, is refused.
  EXPECT_FALSE(PutMemberAdmission(doc, kID, "by", {}, "").value());
  EXPECT_TRUE(PutMemberAdmission(doc, kID, "by", ByteString(64, 3), "reader").value());
  EXPECT_FALSE(PutMemberAdmission(doc, kID, "by", ByteString(64, 4), "").value());
  got = Members(doc).at(kID);
  EXPECT_FALSE(got.provisional);
  EXPECT_EQ(got.role, "reader");

  EXPECT_EQ(ReadmitMemberAs(doc, "nobody", got).error().Text(),
            "notedoc: no member nobody to re-admit");
  EXPECT_FALSE(ReadmitMemberAs(doc, kID, got).value());  // active, same certificate
  // The certificate is still the one just refused; the new role and the later time, 20, make this
  // call write.
  got.role = "admin";
  got.added_at = 20;
  EXPECT_TRUE(ReadmitMemberAs(doc, kID, got).value());
  EXPECT_EQ(Members(doc).at(kID).role, "admin");
  EXPECT_EQ(SchemaVersion(doc), 1);
}

}  // namespace
}  // namespace tavry::notedoc
