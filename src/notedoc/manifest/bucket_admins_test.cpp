// Bucket-admin records: who may record them, which is in force at a generation, and the bytes
// they sign.
#include "notedoc/manifest/bucket_admins.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Person;

const ByteString kKey1(32, 0xa1), kKey2(32, 0xa2), kKey3(32, 0xa3);

std::vector<int64_t> Froms(const Doc& doc, const std::string& scope) {
  std::vector<int64_t> out;
  for (const BucketAdminRecord& rec : BucketAdmins(doc, scope)) out.push_back(rec.from);
  return out;
}

// A manifest whose `forger` is certified as a second owner.
Doc WithSecondOwner(const Cast& cast) {
  // Manifest() does not list the forger, so their standing rests wholly on this certificate from
  // the founder.
  Doc doc = cast.Manifest();
  (void)PutMember(doc, cast.Certified(cast.forger, cast.owner, "owner", 2500));
  return doc;
}

// The generation 0x0102 has two different low bytes, so a reversed byte order would show. The size
// is 25 for the label, three fields of 36 and 12 for the generation.
TEST(BucketAdminsTest, BindingBytes) {
  const std::string by = "fedcba9876543210fedcba9876543210";
  ByteString want = {'t', 'a', 'v', 'r', 'y', '/', 'b', 'u', 'c', 'k', 'e', 't', '-',
                     'a', 'd', 'm', 'i', 'n', '-', 'k', 'e', 'y', '/', 'v', '1'};
  auto append = [&](std::initializer_list<ByteString> parts) {
    for (const ByteString& p : parts) want.insert(want.end(), p.begin(), p.end());
  };
  const std::string scope = "00112233445566778899aabbccddeeff";
  append({{0, 0, 0, 32},
          ByteString(scope.begin(), scope.end()),
          {0, 0, 0, 32},
          kKey1,
          {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x01, 0x02},
          {0, 0, 0, 32},
          ByteString(by.begin(), by.end())});
  EXPECT_EQ(want.size(), 145u);
  EXPECT_EQ(BucketAdminBinding(scope, kKey1, 0x0102, by), want);
}

TEST(BucketAdminsTest, OnlyAnActiveCertifiedOwnerCounts) {
  Cast cast;
  struct Case {
    std::string name;
    const Person* signer;
    bool listed;
  };
  // Each signs with their own key, so no signature is at fault: the admin and the writer fail on
  // rank, and the forger because the manifest has no member with that id.
  const std::vector<Case> cases = {
      {"the founder", &cast.owner, true},
      {"an admin", &cast.admin, false},
      {"a writer", &cast.writer, false},
      {"an outsider whose key says owner", &cast.forger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    // Recording succeeds for all four, since SetBucketAdmin does not look at the signer's rights;
    // the refusal comes when BucketAdmins reads.
    ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey1, 0, c.signer->id, c.signer->priv()).value());
    EXPECT_EQ(BucketAdmins(doc, cast.scope).size(), c.listed ? 1u : 0u);
  }

  // A second certified owner counts, until the founder removes them.
  Doc doc = WithSecondOwner(cast);
  ASSERT_TRUE(
      SetBucketAdmin(doc, cast.scope, kKey2, 4, cast.forger.id, cast.forger.priv()).value());
  EXPECT_EQ(Froms(doc, cast.scope), std::vector<int64_t>{4});
  // The signature on the record stays good, but the signer is judged as the manifest stands at the
  // time of reading, not of signing.
  ASSERT_TRUE(RemoveMemberBy(doc, cast.forger.id, cast.owner.id, 9000, cast.owner.priv()).value());
  EXPECT_TRUE(BucketAdmins(doc, cast.scope).empty()) << "a removed owner's record is ignored";
}

TEST(BucketAdminsTest, AnOwnerOverwritesAnAdminsRecordThenKeepsIt) {
  Cast cast;
  Doc doc = WithSecondOwner(cast);
  // SetBucketAdmin refuses a generation only when BucketAdmins lists a record for it. The admin's
  // record is not listed, so generation 2 is still free and the founder's call replaces it; after
  // that it is taken, even for another certified owner.
  ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey1, 2, cast.admin.id, cast.admin.priv()).value());
  EXPECT_TRUE(BucketAdmins(doc, cast.scope).empty());
  ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey2, 2, cast.owner.id, cast.owner.priv()).value());
  EXPECT_FALSE(
      SetBucketAdmin(doc, cast.scope, kKey3, 2, cast.forger.id, cast.forger.priv()).value());
  std::optional<BucketAdminRecord> at = BucketAdminAt(doc, cast.scope, 2);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (BucketAdminRecord{kKey2, 2, cast.owner.id}));
}

TEST(BucketAdminsTest, RecordInForceAtAGeneration) {
  Cast cast;
  Doc doc = cast.Manifest();
  // The later generation goes in first, so the ascending order checked below cannot come from the
  // order of writing.
  ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey2, 5, cast.owner.id, cast.owner.priv()).value());
  ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey1, 0, cast.owner.id, cast.owner.priv()).value());
  struct Case {
    int64_t gen;
    std::optional<ByteString> key;
    int64_t from;
  };
  // The key of generation 0 holds through 4, and the next takes over at 5 itself, with no upper
  // end.
  for (const Case& c :
       std::vector<Case>{{0, kKey1, 0}, {4, kKey1, 0}, {5, kKey2, 5}, {65535, kKey2, 5}}) {
    SCOPED_TRACE(c.gen);
    std::optional<BucketAdminRecord> at = BucketAdminAt(doc, cast.scope, c.gen);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->pub, *c.key);
    EXPECT_EQ(at->from, c.from);
  }
  EXPECT_EQ(Froms(doc, cast.scope), (std::vector<int64_t>{0, 5}));
  EXPECT_EQ(LatestBucketAdmin(doc, cast.scope)->pub, kKey2);

  Doc only3 = cast.Manifest();
  ASSERT_TRUE(
      SetBucketAdmin(only3, cast.scope, kKey3, 3, cast.owner.id, cast.owner.priv()).value());
  // Generation 2 lies below the only record, so no key is in force yet; the first one is not
  // stretched back.
  EXPECT_FALSE(BucketAdminAt(only3, cast.scope, 2));
  EXPECT_TRUE(BucketAdminAt(only3, cast.scope, 3));
}

TEST(BucketAdminsTest, WriterRefusesWhatCannotBeARecord) {
  Cast cast;
  Doc doc = cast.Manifest();
  // One bad argument per call: a key one byte short, then a negative generation. Both return false
  // before the document is touched.
  EXPECT_FALSE(
      SetBucketAdmin(doc, cast.scope, ByteString(31, 1), 0, cast.owner.id, cast.owner.priv())
          .value());
  EXPECT_FALSE(
      SetBucketAdmin(doc, cast.scope, kKey1, -1, cast.owner.id, cast.owner.priv()).value());
  EXPECT_TRUE(BucketAdmins(doc, cast.scope).empty());
}

TEST(BucketAdminsTest, NothingWithoutAFounder) {
  Cast cast;
  // All but the founder is in place, and the record is written and signed as usual; BucketAdmins
  // gives up at the missing 32-byte founder key before it looks at a record.
  Doc doc = Doc::New();
  (void)SetScopeID(doc, cast.scope);
  (void)PutMember(doc, cast.Certified(cast.owner, cast.owner, "owner", 1000));
  ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey1, 0, cast.owner.id, cast.owner.priv()).value());
  EXPECT_TRUE(BucketAdmins(doc, cast.scope).empty());
}

// Any field changed after signing, or a flipped signature byte, and the record is gone.
TEST(BucketAdminsTest, TamperedRecordsDoNotVerify) {
  Cast cast;
  const std::string other_scope = "ffeeddccbbaa99887766554433221100";
  struct Case {
    std::string name;
    std::function<void(Doc&, ObjId)> tamper;
    std::string read_scope;
  };
  // The first case leaves the document as it is and asks under another scope id, which
  // BucketAdmins turns away by comparing ids, ahead of any signature check.
  const std::vector<Case> cases = {
      {"scope id", [](Doc&, ObjId) {}, other_scope},
      {"key", [](Doc& d, ObjId e) { d.Put(e, "pub", crdt::NewBytes(kKey2)); }, ""},
      {"signer", [&](Doc& d, ObjId e) { d.Put(e, "by", crdt::NewStr(cast.admin.id)); }, ""},
      {"signature",
       [](Doc& d, ObjId e) {
         ByteString sig = BytesOf(d, e, "sig");
         sig[10] ^= 1;
         d.Put(e, "sig", crdt::NewBytes(sig));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    ASSERT_TRUE(
        SetBucketAdmin(doc, cast.scope, kKey1, 3, cast.owner.id, cast.owner.priv()).value());
    ObjId scope = MapObjs(doc, kRootObjId, "scope").front();
    ObjId admins = MapObjs(doc, scope, "bucketAdmins").front();
    ObjId entry = MapObjs(doc, admins, "3").front();
    c.tamper(doc, entry);
    doc.Commit("", 0);
    const std::string read = c.read_scope.empty() ? cast.scope : c.read_scope;
    EXPECT_TRUE(BucketAdmins(doc, read).empty());
  }
  // The generation: a record moved to another generation's key verifies no longer.
  Doc doc = cast.Manifest();
  // Built by hand because SetBucketAdmin signs the same generation that it files the record under.
  // Here the signature covers 3 while the map key says 4; BucketAdmins takes the generation from
  // the map key, so it checks the signature over 4 and it fails.
  ObjId scope = MapObj(doc, kRootObjId, "scope", true)->obj;
  ObjId admins = doc.PutObject(scope, "bucketAdmins", crdt::ObjType::kMap).value();
  ObjId entry = doc.PutObject(admins, "4", crdt::ObjType::kMap).value();
  doc.Put(entry, "pub", crdt::NewBytes(kKey1));
  doc.Put(entry, "by", crdt::NewStr(cast.owner.id));
  doc.Put(entry, "sig",
          crdt::NewBytes(base::Ed25519Sign(
              cast.owner.priv(), BucketAdminBinding(cast.scope, kKey1, 3, cast.owner.id))));
  doc.Commit("", 0);
  EXPECT_TRUE(BucketAdmins(doc, cast.scope).empty());
}

// Without the scope's id the chain walk passes anyone, so such a manifest publishes nothing: not
// a self-made owner's record, nor the founder's own record asked for under another scope.
TEST(BucketAdminsTest, OnlyAManifestNamingTheScopeCounts) {
  Cast cast;
  // There is no SetScopeID call, and the forger has certified themselves as owner. SetBucketAdmin
  // still writes the record, as it does not ask whose manifest this is.
  Doc unnamed = Doc::New();
  (void)SetFounder(unnamed, cast.owner.pub());
  (void)PutMember(unnamed, cast.Certified(cast.owner, cast.owner, "owner", 1000));
  (void)PutMember(unnamed, cast.Certified(cast.forger, cast.forger, "owner", 2000));
  ASSERT_TRUE(
      SetBucketAdmin(unnamed, cast.scope, kKey1, 0, cast.forger.id, cast.forger.priv()).value());
  EXPECT_TRUE(BucketAdmins(unnamed, cast.scope).empty());

  Doc doc = cast.Manifest();
  ASSERT_TRUE(SetBucketAdmin(doc, cast.scope, kKey2, 0, cast.owner.id, cast.owner.priv()).value());
  // Shows that the record counts under its own scope, so the empty answer after it is due to the
  // id asked for.
  EXPECT_EQ(Froms(doc, cast.scope), std::vector<int64_t>{0});
  EXPECT_TRUE(BucketAdmins(doc, "ffeeddccbbaa99887766554433221100").empty());
}

}  // namespace
}  // namespace tavry::notedoc
