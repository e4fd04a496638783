#include "notedoc/manifest/safeguards.h"

#include <gtest/gtest.h>

#include <functional>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Person;
using testing::Sign;

// A removal or revocation written straight into the document, signed by `signer` but naming
// `by`, as a device that skips the writers' checks might.
void ForgeRemoval(Doc& d, const Cast& cast, const std::string& member, const Person& signer,
                  const std::string& by, int64_t at) {
  ObjId e = WriteTarget(d, "members", member).value();
  d.Put(e, "removedAt", crdt::NewInt(at));
  d.Put(e, "removedBy", crdt::NewStr(by));
  d.Put(e, "removalSig",
        crdt::NewBytes(Sign(signer, RemovalBinding(cast.owner.pub(), member, by, at))));
  d.Commit("", 1);
}

TEST(RemovalsTest, WhoMayRemoveWhom) {
  Cast cast;
  struct Case {
    const char* name;
    const Person* target;
    const Person* signer;
    bool verified;
  };
  const Case cases[] = {
      {"writer removes herself", &cast.writer, &cast.writer, true},
      {"admin removes a writer", &cast.writer, &cast.admin, true},
      {"owner removes admin", &cast.admin, &cast.owner, true},
      {"admin removes owner (forged rank)", &cast.owner, &cast.admin, false},
      {"writer removes reader", &cast.reader, &cast.writer, false},
      {"forger removes reader", &cast.reader, &cast.forger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    ASSERT_TRUE(RemoveMemberBy(doc, c.target->id, c.signer->id, 5000, c.signer->priv()).value());
    Member got = Members(doc).at(c.target->id);
    EXPECT_EQ(got.removed_at, c.verified ? 5000 : 0);
    EXPECT_EQ(got.removal_unverified, !c.verified);
    EXPECT_EQ(got.Active(), !c.verified);
    EXPECT_EQ(RawRemoval(doc, c.target->id).at, 5000);
    // A removal that does not verify may be written over; one that does may not.
    EXPECT_EQ(RemoveMemberBy(doc, c.target->id, cast.owner.id, 6000, cast.owner.priv()).value(),
              !c.verified);
  }
}

TEST(RemovalsTest, OneFlippedByteAndNoFounder) {
  Cast cast;
  Doc doc = cast.Manifest();
  ForgeRemoval(doc, cast, cast.writer.id, cast.admin, cast.admin.id, 5000);
  EXPECT_EQ(Members(doc).at(cast.writer.id).removed_at, 5000);
  ObjId e = WriteTarget(doc, "members", cast.writer.id).value();
  ByteString sig = BytesOf(doc, e, "removalSig");
  sig[10] ^= 0x40;
  doc.Put(e, "removalSig", crdt::NewBytes(sig));
  doc.Commit("", 2);
  EXPECT_TRUE(Members(doc).at(cast.writer.id).removal_unverified);

  Doc bare = Doc::New();
  (void)PutMember(bare, cast.Certified(cast.writer, cast.admin, "writer", 1));
  EXPECT_EQ(
      RemoveMemberBy(bare, cast.writer.id, cast.writer.id, 5, cast.writer.priv()).error().Text(),
      "notedoc: this device does not know the scope's founder yet");
}

// Two admins removing each other at once settle alike everywhere: the earlier removal stands and
// the later, signed by someone already removed, does not.
TEST(RemovalsTest, OwnerAndAdminRemoveEachOther) {
  Cast cast;
  for (const auto& times : {std::pair{5000, 6000}, std::pair{6000, 5000}}) {
    int64_t owner_at = times.first, admin_at = times.second;
    SCOPED_TRACE(owner_at);
    Doc base = cast.Manifest();
    for (Doc& doc : Concurrently(
             base,
             [&](Doc& d) {
               ForgeRemoval(d, cast, cast.admin.id, cast.owner, cast.owner.id, owner_at);
             },
             [&](Doc& d) {
               ForgeRemoval(d, cast, cast.owner.id, cast.admin, cast.admin.id, admin_at);
             })) {
      MemberMap m = Members(doc);
      // The admin may never remove the owner; the owner's removal of the admin always counts.
      EXPECT_TRUE(m.at(cast.owner.id).Active());
      EXPECT_FALSE(m.at(cast.admin.id).Active());
    }
  }
  // Two admins of equal rank: whoever signed first wins.
  Doc base = cast.Manifest();
  ASSERT_TRUE(PutMember(base, cast.Certified(cast.forger, cast.owner, "admin", 2500)).value());
  for (Doc& doc : Concurrently(
           base,
           [&](Doc& d) { ForgeRemoval(d, cast, cast.forger.id, cast.admin, cast.admin.id, 5000); },
           [&](Doc& d) {
             ForgeRemoval(d, cast, cast.admin.id, cast.forger, cast.forger.id, 5001);
           })) {
    MemberMap m = Members(doc);
    EXPECT_FALSE(m.at(cast.forger.id).Active());
    EXPECT_TRUE(m.at(cast.admin.id).Active());
    EXPECT_TRUE(m.at(cast.admin.id).removal_unverified);
  }
}

// A removal nobody may make, signed later beside a verified one, does not make the member active.
TEST(RemovalsTest, LaterForgedRemovalDoesNotHideAVerifiedOne) {
  Cast cast;
  Doc base = cast.Manifest();
  for (Doc& doc : Concurrently(
           base,
           [&](Doc& d) { ForgeRemoval(d, cast, cast.writer.id, cast.admin, cast.admin.id, 5000); },
           [&](Doc& d) {
             ForgeRemoval(d, cast, cast.writer.id, cast.forger, cast.forger.id, 9000);
           })) {
    Member m = Members(doc).at(cast.writer.id);
    EXPECT_FALSE(m.Active());
    EXPECT_EQ(m.removed_by, cast.admin.id);
    EXPECT_EQ(m.removed_at, 5000);
  }
}

TEST(RevocationsTest, WhoMayRevoke) {
  Cast cast;
  struct Case {
    const char* name;
    const Person* owner_of;
    const Person* signer;
    bool verified;
  };
  const Case cases[] = {
      {"writer revokes her own", &cast.writer, &cast.writer, true},
      {"reader revokes owner's", &cast.owner, &cast.reader, false},
      {"admin revokes writer's", &cast.writer, &cast.admin, true},
      {"forger revokes writer's", &cast.writer, &cast.forger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    ASSERT_TRUE(SetKeyGen(doc, 3).value());
    ASSERT_TRUE(
        RevokeDeviceBy(doc, c.owner_of->device, c.signer->id, 5000, 4, c.signer->priv()).value());
    Device d = Devices(doc).at(c.owner_of->device);
    EXPECT_EQ(d.revoked_at, c.verified ? 5000 : 0);
    EXPECT_EQ(d.revoked_gen, c.verified ? 4 : 0);
    EXPECT_EQ(d.revocation_unverified, !c.verified);
    EXPECT_EQ(d.RevocationUnanswered(3), c.verified);
    EXPECT_EQ(RawRevocation(doc, c.owner_of->device).gen, 4);
  }
}

TEST(RevocationsTest, UnknownDevicesAndRevokedGenCap) {
  Cast cast;
  Doc doc = cast.Manifest();
  ASSERT_TRUE(SetKeyGen(doc, 2).value());
  const std::string stranger = "99999999999999999999999999999999";
  ASSERT_TRUE(RevokeUnknownDeviceBy(doc, stranger, "00000000000000000000000000000000",
                                    cast.admin.id, 5000, 65535, cast.admin.priv())
                  .value());
  Device d = Devices(doc).at(stranger);
  EXPECT_EQ(d.revoked_at, 5000);
  EXPECT_EQ(d.revoked_gen, 3);  // at most one past the manifest's generation
  EXPECT_EQ(RawDevices(doc).at(stranger).revoked_gen, 65535);
  EXPECT_FALSE(RevokeDeviceBy(doc, stranger, cast.admin.id, 6000, 0, cast.admin.priv()).value());
  // A writer may not revoke a stranger's device.
  const std::string other = "88888888888888888888888888888888";
  ASSERT_TRUE(
      RevokeUnknownDeviceBy(doc, other, "u", cast.writer.id, 5000, 0, cast.writer.priv()).value());
  EXPECT_TRUE(Devices(doc).at(other).revocation_unverified);
}

// A revocation nobody may make, signed later, does not hide a verified one in another copy.
TEST(RevocationsTest, LaterForgedCopyDoesNotHideAVerifiedOne) {
  Cast cast;
  Doc base = cast.Manifest();
  for (Doc& doc : Concurrently(
           base,
           [&](Doc& d) {
             ASSERT_TRUE(
                 RevokeDeviceBy(d, cast.writer.device, cast.admin.id, 5000, 0, cast.admin.priv())
                     .value());
           },
           [&](Doc& d) {
             ASSERT_TRUE(
                 RevokeDeviceBy(d, cast.writer.device, cast.forger.id, 9000, 0, cast.forger.priv())
                     .value());
           })) {
    Device d = Devices(doc).at(cast.writer.device);
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(d.revoked_by, cast.admin.id);
  }
}

TEST(ReaffirmTest, ReSignsKeepingTheTime) {
  Cast cast;
  Doc doc = cast.Manifest();
  // A removal recorded under a founder key that was not yet the recorded one reads unverified.
  ForgeRemoval(doc, cast, cast.writer.id, cast.forger, cast.admin.id, 5000);
  ASSERT_TRUE(
      SetCutoffBy(doc, cast.writer.id, {{"n1", "h1"}}, cast.forger.id, cast.forger.priv()).value());
  ASSERT_TRUE(Members(doc).at(cast.writer.id).removal_unverified);
  EXPECT_EQ(ReaffirmRemoval(doc, cast.writer.id, cast.owner.id, cast.owner.priv()).error().Text(),
            "notedoc: this membership statement names another signer");
  EXPECT_EQ(ReaffirmRemoval(doc, cast.writer.id, cast.admin.id, cast.admin.priv()).value(), true);
  Member got = Members(doc).at(cast.writer.id);
  EXPECT_EQ(got.removed_at, 5000);
  EXPECT_FALSE(got.removal_unverified);
  EXPECT_EQ(Cutoffs(doc).at(cast.writer.id), (Cutoff{{"n1", "h1"}}));
  EXPECT_FALSE(ReaffirmRemoval(doc, cast.writer.id, cast.admin.id, cast.admin.priv()).value());

  ASSERT_TRUE(
      RevokeDeviceBy(doc, cast.owner.device, cast.reader.id, 5000, 0, cast.reader.priv()).value());
  EXPECT_EQ(
      ReaffirmRevocation(doc, cast.owner.device, cast.reader.id, cast.reader.priv()).error().Text(),
      "notedoc: this member may not make that membership statement");
}

TEST(CutoffsTest, WrittenOnceAndVerified) {
  Cast cast;
  Doc doc = cast.Manifest();
  EXPECT_FALSE(SetCutoffBy(doc, cast.writer.id, {}, cast.admin.id, cast.admin.priv()).value());
  ASSERT_TRUE(
      SetCutoffBy(doc, cast.writer.id, {{"n2", "b"}, {"n1", "a"}}, cast.admin.id, cast.admin.priv())
          .value());
  EXPECT_EQ(Cutoffs(doc).at(cast.writer.id), (Cutoff{{"n1", "a"}, {"n2", "b"}}));
  EXPECT_FALSE(
      SetCutoffBy(doc, cast.writer.id, {{"n3", "c"}}, cast.owner.id, cast.owner.priv()).value());
  EXPECT_TRUE(CutoffRecorded(doc, cast.writer.id));
  EXPECT_FALSE(CutoffRecorded(doc, cast.reader.id));
  ASSERT_TRUE(
      SetCutoffBy(doc, cast.owner.id, {{"n1", "a"}}, cast.writer.id, cast.writer.priv()).value());
  EXPECT_FALSE(Cutoffs(doc).contains(cast.owner.id));  // a writer may not cut the owner off
}

// A cutoff of the writer written straight into the document: signed by `signer` at `signed_at`
// (0: the first form, no time), stored with `stored_at` (0: none).
void ForgeCutoff(Doc& d, const Cast& cast, const Person& signer, int64_t signed_at,
                 int64_t stored_at) {
  const Cutoff cutoff{{"n1", "h1"}};
  d.Put(WriteTarget(d, "cutoffs", cast.writer.id).value(), "n1", crdt::NewStr("h1"));
  ObjId sig = WriteTarget(d, "cutoffSigs", cast.writer.id).value();
  d.Put(sig, "by", crdt::NewStr(signer.id));
  if (stored_at != 0) d.Put(sig, "at", crdt::NewInt(stored_at));
  d.Put(sig, "sig",
        crdt::NewBytes(Sign(signer, CutoffBinding(cast.owner.pub(), cast.writer.id, signer.id,
                                                  cutoff, signed_at))));
  d.Commit("", 1);
}

// The admin is removed at 5000, the writer at 6000: a cutoff of the writer counts only when its
// signer still stood at its signed time, which is never before the writer's removal. A stored
// cutoff of the first form is judged at the removal, the only time it was signed at.
TEST(CutoffsTest, JudgedByTheirSignedTime) {
  Cast cast;
  struct Case {
    const char* name;
    const Person* signer;
    int64_t signed_at, stored_at;
    bool counts;
  };
  const Case cases[] = {
      {"the owner's, at the removal", &cast.owner, 6000, 6000, true},
      {"the owner's of the first form", &cast.owner, 0, 0, true},
      {"the removed admin's, with no time", &cast.admin, 0, 0, false},
      {"the removed admin's, at the removal", &cast.admin, 6000, 6000, false},
      {"the removed admin's, dated before his own removal", &cast.admin, 4000, 4000, false},
      {"the owner's, its time rewritten", &cast.owner, 6000, 6500, false},
      {"the owner's, its time taken away", &cast.owner, 6000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    ASSERT_TRUE(RemoveMemberBy(doc, cast.admin.id, cast.owner.id, 5000, cast.owner.priv()).value());
    ASSERT_TRUE(
        RemoveMemberBy(doc, cast.writer.id, cast.owner.id, 6000, cast.owner.priv()).value());
    ForgeCutoff(doc, cast, *c.signer, c.signed_at, c.stored_at);
    EXPECT_EQ(Cutoffs(doc).contains(cast.writer.id), c.counts);
  }
  // SetCutoffBy signs a cutoff at the removal it records.
  Doc doc = cast.Manifest();
  ASSERT_TRUE(RemoveMemberBy(doc, cast.writer.id, cast.owner.id, 6000, cast.owner.priv()).value());
  ASSERT_TRUE(
      SetCutoffBy(doc, cast.writer.id, {{"n1", "h1"}}, cast.owner.id, cast.owner.priv()).value());
  EXPECT_EQ(Cutoffs(doc).at(cast.writer.id), (Cutoff{{"n1", "h1"}}));
  EXPECT_EQ(MaxInt(doc, MapObjsAt(doc, {"cutoffSigs", cast.writer.id}).front(), "at"), 6000);
}

// Owner and admin cut the same member off at once, from different frontiers.
TEST(CutoffsTest, ConcurrentCutoffsVerifyAfterTheMerge) {
  Cast cast;
  Doc base = cast.Manifest();
  for (Doc& doc : Concurrently(
           base,
           [&](Doc& d) {
             ASSERT_TRUE(
                 SetCutoffBy(d, cast.writer.id, {{"n1", "a"}}, cast.owner.id, cast.owner.priv())
                     .value());
           },
           [&](Doc& d) {
             ASSERT_TRUE(SetCutoffBy(d, cast.writer.id, {{"n1", "b"}, {"n2", "c"}}, cast.admin.id,
                                     cast.admin.priv())
                             .value());
           })) {
    std::map<std::string, Cutoff> got = Cutoffs(doc);
    ASSERT_TRUE(got.contains(cast.writer.id));
    Cutoff c = got.at(cast.writer.id);
    EXPECT_TRUE(c == (Cutoff{{"n1", "a"}}) || c == (Cutoff{{"n1", "b"}, {"n2", "c"}}));
  }
  // Every copy and both orders settle on the same cutoff.
  std::vector<Doc> docs = Concurrently(
      base,
      [&](Doc& d) {
        (void)SetCutoffBy(d, cast.writer.id, {{"n1", "a"}}, cast.owner.id, cast.owner.priv());
      },
      [&](Doc& d) {
        (void)SetCutoffBy(d, cast.writer.id, {{"n1", "b"}}, cast.admin.id, cast.admin.priv());
      });
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(Cutoffs(docs[i]), Cutoffs(docs[0]));
}

}  // namespace
}  // namespace tavry::notedoc
