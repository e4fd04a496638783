/*
 * Checks Vandalizes by giving it two documents, a settled one and a changed fork of it, and
 * comparing the returned text with the exact phrase expected; an empty string means the change
 * passes. The tables of cases go through RunCases, which applies each change to a fork of its own,
 * so no case sees what another did. Changes are made either by the ordinary writers or by PutAt
 * and DeleteAt, which edit fields directly. Phrases are compared whole, so rewording an answer in
 * the checks means rewording it here too.
 */
#include "notedoc/manifest/vandalism.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "base/crypto.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/folder_rules.h"
#include "notedoc/manifest/groups.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_links.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Person;

// The same id stands in Settled under the child founders, the children and the master scopes, so a
// case picks the record it changes by the map it writes to, not by the id.
const std::string kChild = "c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1";
// Settled cancels this invitation at 2600 and leaves the next one open, so the cases can change a
// cancellation on the one and make or delete on the other.
const std::string kLink = "1111aaaa1111aaaa1111aaaa1111aaaa";
const std::string kOpenLink = "2222bbbb2222bbbb2222bbbb2222bbbb";
// Rejections are stored under a note and then a hash, so this one hash can serve for a rejection
// in note_a and for a separate one in note_b.
const std::string kHash(64, 'e');

// A value written straight into the document, as a device that skips the writers might.
void PutAt(Doc& d, std::initializer_list<std::string_view> path, std::string_view key,
           crdt::ScalarValue v) {
  // The path leads to a map and the key names the field in it: {"scope"} with "keyGen" writes the
  // key generation of the scope. The commit follows at once, so each call is a change of its own.
  d.Put(WriteTargetAt(d, path).value(), key, std::move(v));
  d.Commit("", 1);
}

// ASSERT_TRUE returns from the function it stands in, which is why this returns void. A delete
// that fails marks the test as failed and ends this helper before the commit, but the caller goes
// on.
void DeleteAt(Doc& d, std::initializer_list<std::string_view> path, const std::string& key) {
  ASSERT_TRUE(d.Delete(WriteTargetAt(d, path).value(), crdt::MapProp(key)).ok());
  d.Commit("", 1);
}

// Every protected record once: the cast's holding, a vault, a parent, a child with its founder
// and derivations, a bucket admin key, a cancelled and an open invitation, reader removed by
// admin with a cutoff, reader's device revoked, and a rejection.
Doc Settled(const Cast& cast) {
  // The cases build on the numbers used here: key generation 2, a bucket admin key from generation
  // 1, the invitation cancelled at 2600, the rejection at 4000, the removal and the revocation at
  // 5000. Moving one of them can turn a passing change into a named one or the reverse. The
  // writers' results are dropped, and SettledManifestAgainstItself asserts that the main records
  // arrived.
  Doc d = cast.Holding();
  (void)SetScopeVault(d, ByteString(16, 0x77));
  (void)SetScopeParent(d, std::string(32, '5'));
  (void)SetKeyGen(d, 2);
  (void)SetChildFounder(d, kChild, cast.admin.pub());
  (void)SetChildGen(d, ChildMap::kChildren, kChild, 1, 1);
  (void)SetChildGen(d, ChildMap::kMasterScopes, kChild, 1, 1);
  (void)SetScopeDerivedUnder(d, 1, 1);
  (void)SetBucketAdmin(d, cast.scope, ByteString(32, 0xba), 1, cast.owner.id, cast.owner.priv());
  (void)PutInvite(d, kLink, "writer", cast.admin.id, 2500, 0, "");
  (void)RevokeInvite(d, kLink, 2600);
  (void)PutInvite(d, kOpenLink, "reader", cast.admin.id, 2500, 0, "");
  (void)RemoveMemberBy(d, cast.reader.id, cast.admin.id, 5000, cast.admin.priv());
  (void)SetCutoffBy(d, cast.reader.id, {{cast.note_a, "h1"}}, cast.admin.id, cast.admin.priv());
  (void)RevokeDeviceBy(d, cast.reader.device, cast.admin.id, 5000, 3, cast.admin.priv());
  (void)RejectBy(d, cast.note_a, kHash, cast.admin.id, "bad", 4000, cast.admin.priv());
  return d;
}

// One change to a settled document, with the exact text Vandalizes must answer once it is made.
struct Case {
  const char* name;
  std::function<void(Doc&)> change;
  std::string named;  // empty: the change passes
};

// The cast allows a const document to be forked. Later forks are taken from the local copy, which
// stays as it was because each change is given only its own fork.
void RunCases(const Doc& before_in, const std::vector<Case>& cases, const Cast& cast) {
  Doc before = const_cast<Doc&>(before_in).Fork();
  for (const Case& c : cases) {
    // An ASSERT inside a change returns from that lambda alone, so the comparison below still
    // runs; the trace puts the name of the case on both failures.
    SCOPED_TRACE(c.name);
    Doc after = before.Fork();
    c.change(after);
    EXPECT_EQ(Vandalizes(before, after, cast.scope), c.named);
  }
}

TEST(VandalismTest, SettledManifestAgainstItself) {
  Cast cast;
  Doc before = Settled(cast);
  // Every record the fixture means to protect is there and verifies.
  ASSERT_EQ(Members(before).at(cast.reader.id).removed_at, 5000);
  ASSERT_EQ(Devices(before).at(cast.reader.device).revoked_at, 5000);
  ASSERT_EQ(Cutoffs(before).size(), 1u);
  ASSERT_EQ(Rejections(before).size(), 1u);
  ASSERT_EQ(BucketAdmins(before, cast.scope).size(), 1u);
  // An unchanged fork has to give the empty answer. This is the baseline for the tables below:
  // what they see named comes from the change and not from the fixture.
  Doc after = before.Fork();
  EXPECT_EQ(Vandalizes(before, after, cast.scope), "");
}

TEST(VandalismTest, HeaderAndChildFounders) {
  Cast cast;
  // Values are compared, not the fact of a write, so writing the same founder, id or vault again
  // passes. The key generation may only rise: it is 2 in Settled, so 3 passes and 1 is named. The
  // scope's name may change freely.
  const std::vector<Case> cases = {
      {"founder written again alike",
       [&](Doc& d) { PutAt(d, {"scope"}, "founder", crdt::NewBytes(cast.owner.pub())); }, ""},
      {"founder replaced",
       [&](Doc& d) { PutAt(d, {"scope"}, "founder", crdt::NewBytes(cast.forger.pub())); },
       "the founder"},
      {"scope id written again alike",
       [&](Doc& d) { PutAt(d, {"scope"}, "id", crdt::NewStr(cast.scope)); }, ""},
      {"scope id replaced",
       [](Doc& d) { PutAt(d, {"scope"}, "id", crdt::NewStr(std::string(32, '0'))); },
       "the scope's own id"},
      {"vault again",
       [](Doc& d) { PutAt(d, {"scope"}, "vault", crdt::NewBytes(ByteString(16, 0x77))); }, ""},
      {"vault replaced",
       [](Doc& d) { PutAt(d, {"scope"}, "vault", crdt::NewBytes(ByteString(16, 1))); },
       "the vault the scope belongs to"},
      {"name changed", [](Doc& d) { (void)SetScopeName(d, "Renamed"); }, ""},
      {"parent replaced",
       [](Doc& d) { PutAt(d, {"scope"}, "parent", crdt::NewStr(std::string(32, '6'))); },
       "the scope's parent"},
      {"key generation raised", [](Doc& d) { (void)SetKeyGen(d, 3); }, ""},
      {"key generation lowered", [](Doc& d) { PutAt(d, {"scope"}, "keyGen", crdt::NewInt(1)); },
       "the key generation"},
      {"a founder for a new child",
       [&](Doc& d) { (void)SetChildFounder(d, std::string(32, 'c'), cast.owner.pub()); }, ""},
      {"the child's founder replaced",
       [&](Doc& d) {
         PutAt(d, {"scope", "childFounders"}, kChild, crdt::NewBytes(cast.forger.pub()));
       },
       "the founder recorded for child scope " + kChild},
      {"a second claim for the child beside the first",
       [&](Doc& d) {
         // The fork is taken before d writes, so neither put knows of the other and the merge
         // keeps both values under the one key. One of them equals the recorded founder, yet the
         // change is named, whichever of the two a plain read would return.
         Doc rival = d.Fork();
         PutAt(rival, {"scope", "childFounders"}, kChild, crdt::NewBytes(cast.forger.pub()));
         // This puts the value that is already there, and it is needed: without it the rival's put
         // would simply follow the recorded one and replace it, which is the case above, and no
         // conflict would arise.
         PutAt(d, {"scope", "childFounders"}, kChild, crdt::NewBytes(cast.admin.pub()));
         ASSERT_TRUE(d.Merge(rival).ok());
       },
       "the founder recorded for child scope " + kChild},
  };
  RunCases(Settled(cast), cases, cast);
}

TEST(VandalismTest, Members) {
  Cast cast;
  const std::string& w = cast.writer.id;
  const std::string& r = cast.reader.id;
  // role and at are copied into the inner lambda because they may end with the call that builds
  // the case. p and by refer to people held by cast, which outlives the table.
  auto readmit = [&](const Person& p, const Person& by, const Role& role, int64_t at) {
    return [&, role, at](Doc& d) {
      ASSERT_TRUE(ReadmitMemberAs(d, p.id, cast.Certified(p, by, role, at)).value());
    };
  };
  // The writer is a current member, while the reader carries a verified removal dated 5000. An
  // admission clears that removal only if its date is strictly later: 6000 passes, and 5000, equal
  // to the removal, is named.
  const std::vector<Case> cases = {
      {"a new member",
       [&](Doc& d) { (void)PutMember(d, cast.Certified(cast.forger, cast.admin, "writer", 6000)); },
       ""},
      {"colour changed",
       [&](Doc& d) {
         // The colour is not among the member fields that are compared, so even a direct write to
         // it passes.
         PutAt(d, {"members", w}, "color", crdt::NewStr("#123456"));
       },
       ""},
      {"entry deleted", [&](Doc& d) { DeleteAt(d, {"members"}, w); }, "the entry of member " + w},
      {"signing key replaced",
       [&](Doc& d) {
         // The signing key is compared before the admission and the removal, so this phrase is the
         // answer whatever the later steps would have found.
         PutAt(d, {"members", w}, "signPub", crdt::NewBytes(cast.forger.pub()));
       },
       "the signing key of member " + w},
      {"role raised without a certificate",
       [&](Doc& d) {
         // The role is one of the admission fields. The certificate stays the one issued for the
         // old role, so the member's chain no longer verifies in after and the admission is named.
         PutAt(d, {"members", w}, "role", crdt::NewStr("admin"));
       },
       "the admission of member " + w},
      {"re-admitted with a fresh certificate", readmit(cast.writer, cast.admin, "admin", 6000), ""},
      {"verified removal cleared",
       [&](Doc& d) {
         // Only the date is cleared and the admission fields stay alike, so there is no
         // re-admission for the removal to give way to.
         PutAt(d, {"members", r}, "removedAt", crdt::NewInt(0));
       },
       "the removal of member " + r},
      {"verified removal moved",
       [&](Doc& d) {
         // A shift from 5000 to 5001 is enough, although the member still reads as removed in the
         // raw record: a verified removal must keep its date, its signer and its signature.
         PutAt(d, {"members", r}, "removedAt", crdt::NewInt(5001));
       },
       "the removal of member " + r},
      {"verified removal cleared by a re-admission after it",
       readmit(cast.reader, cast.admin, "reader", 6000), ""},
      {"verified removal cleared by an admission dated at it",
       readmit(cast.reader, cast.admin, "reader", 5000), "the removal of member " + r},
  };
  RunCases(Settled(cast), cases, cast);
}

TEST(VandalismTest, ReplayedAdmissionAndUnverifiedRemovals) {
  Cast cast;
  Doc before = cast.Manifest();
  // Read before the re-admission below, so it keeps the first role, certificate and date, which
  // were valid together.
  Member old = Members(before).at(cast.writer.id);
  ASSERT_TRUE(ReadmitMemberAs(before, cast.writer.id,
                              cast.Certified(cast.writer, cast.admin, "admin", 6000))
                  .value());
  // writer removed by the forger: recorded, not verified.
  ObjId e = WriteTargetAt(before, {"members", cast.writer.id}).value();
  // The signature matches the fields written beside it, so it is the signer's standing that keeps
  // this removal from being verified, not a broken signature.
  before.Put(e, "removedAt", crdt::NewInt(7000));
  before.Put(e, "removedBy", crdt::NewStr(cast.forger.id));
  before.Put(
      e, "removalSig",
      crdt::NewBytes(testing::Sign(
          cast.forger, RemovalBinding(cast.owner.pub(), cast.writer.id, cast.forger.id, 7000))));
  before.Commit("", 1);
  // The record holds 7000, but Members gives 0 for a removal that does not verify. The last two
  // cases rest on this difference.
  ASSERT_EQ(Members(before).at(cast.writer.id).removed_at, 0);
  const std::vector<Case> cases = {
      {"old admission replayed",
       [&](Doc& d) {
         // Role, certificate and date go back together in one change, so the old admission
         // verifies again by itself. Its date gives it away: the admission in before is dated 6000
         // and the one written back is not later.
         ObjId m = WriteTargetAt(d, {"members", cast.writer.id}).value();
         d.Put(m, "role", crdt::NewStr(old.role));
         d.Put(m, "memberCert", crdt::NewBytes(old.cert));
         d.Put(m, "addedAt", crdt::NewInt(old.added_at));
         d.Commit("", 1);
       },
       "the admission of member " + cast.writer.id + " (replayed)"},
      {"unverified removal cleared",
       [&](Doc& d) {
         // The same write is named for the reader in the Members test. It passes here because the
         // removal in before was not verified, so there is nothing to keep.
         PutAt(d, {"members", cast.writer.id}, "removedAt", crdt::NewInt(0));
       },
       ""},
      {"unverified removal re-signed",
       [&](Doc& d) {
         // The date stays 7000 while signer and signature become the owner's. The removal differs,
         // but what counts is that the one in before did not verify, so it may be replaced.
         ObjId m = WriteTargetAt(d, {"members", cast.writer.id}).value();
         d.Put(m, "removedBy", crdt::NewStr(cast.owner.id));
         d.Put(m, "removalSig",
               crdt::NewBytes(testing::Sign(
                   cast.owner,
                   RemovalBinding(cast.owner.pub(), cast.writer.id, cast.owner.id, 7000))));
         d.Commit("", 1);
       },
       ""},
  };
  RunCases(before, cases, cast);

  // Without a founder nobody's admission can be judged, so none is compared.
  Doc bare = Doc::New();
  (void)PutMember(bare, cast.Certified(cast.writer, cast.admin, "writer", 3000));
  Doc after = bare.Fork();
  // In a document with a founder this write would be named as the admission of the member, since
  // no certificate goes with the new role.
  PutAt(after, {"members", cast.writer.id}, "role", crdt::NewStr("owner"));
  // The overload for readers runs the member step alone, which shows that this step is the one
  // that passes; the next line asks the whole check.
  EXPECT_EQ(VandalizedMembers(bare, after, cast.scope), "");
  EXPECT_EQ(Vandalizes(bare, after, cast.scope), "");
}

TEST(VandalismTest, RejectionsDevicesCutoffsInvitations) {
  Cast cast;
  const std::string& rd = cast.reader.device;
  const std::vector<Case> cases = {
      {"a new rejection",
       [&](Doc& d) {
         (void)RejectBy(d, cast.note_b, kHash, cast.owner.id, "x", 4100, cast.owner.priv());
       },
       ""},
      {"only the reason rewritten",
       [&](Doc& d) {
         // The reason is compared along with the rest of the rejection, so a new wording is named
         // just as a deletion is.
         PutAt(d, {"rejected", cast.note_a, kHash}, "why", crdt::NewStr("fine"));
       },
       "the rejection of record " + kHash + " of " + cast.note_a},
      {"rejection deleted",
       [&](Doc& d) {
         DeleteAt(d, {"rejected", cast.note_a}, kHash);
       },
       "the rejection of record " + kHash + " of " + cast.note_a},
      {"a new device",
       [&](Doc& d) { (void)PutDevice(d, cast.DeviceOf(cast.forger, cast.forger.box)); }, ""},
      {"device seen later", [&](Doc& d) { (void)SetDeviceSeen(d, cast.writer.device, 9000); }, ""},
      {"device deleted", [&](Doc& d) { DeleteAt(d, {"devices"}, cast.writer.device); },
       "the entry of device " + cast.writer.device},
      {"device handed to another user",
       [&](Doc& d) {
         // The signing key of the device stays the same; a different user is enough to change its
         // identity.
         PutAt(d, {"devices", cast.writer.device}, "user", crdt::NewStr(cast.admin.id));
       },
       "the identity of device " + cast.writer.device},
      {"revocation cleared",
       [&](Doc& d) {
         PutAt(d, {"devices", rd}, "revokedAt", crdt::NewInt(0));
       },
       "the revocation of device " + rd},
      {"cutoff rewritten",
       [&](Doc& d) {
         // The phrase names the member whose cutoff it is, not the note whose entry was rewritten.
         PutAt(d, {"cutoffs", cast.reader.id}, cast.note_a, crdt::NewStr("h2"));
       },
       "the cutoff of " + cast.reader.id},
      {"a new invitation",
       [&](Doc& d) {
         (void)PutInvite(d, std::string(32, '3'), "reader", cast.admin.id, 6000, 0, "");
       },
       ""},
      {"open invitation cancelled", [&](Doc& d) { (void)RevokeInvite(d, kOpenLink, 6000); }, ""},
      {"invitation deleted", [&](Doc& d) { DeleteAt(d, {"invites"}, kOpenLink); },
       "invitation " + kOpenLink},
      {"cancellation moved later",
       [&](Doc& d) {
         // The cancellation is dated 2600 in before. It may move later, so 2700 passes, but 2550
         // is earlier and 0 clears it, and both of those are named below.
         PutAt(d, {"invites", kLink}, "revokedAt", crdt::NewInt(2700));
       },
       ""},
      {"cancellation moved earlier",
       [&](Doc& d) {
         PutAt(d, {"invites", kLink}, "revokedAt", crdt::NewInt(2550));
       },
       "the cancellation of invitation " + kLink},
      {"cancellation cleared",
       [&](Doc& d) {
         PutAt(d, {"invites", kLink}, "revokedAt", crdt::NewInt(0));
       },
       "the cancellation of invitation " + kLink},
  };
  RunCases(Settled(cast), cases, cast);
}

// A folder rule about `member` at the cast's folder, signed by `by`.
FolderRule RuleBy(const Cast& cast, const Person& by, const std::string& member, const Role& role,
                  int64_t at) {
  FolderRule r{.folder = cast.folder,
               .member = member,
               .allow = true,
               .role = role,
               .set_by = by.id,
               .at = at};
  // The binding is computed from r, so the other fields must be filled in before signing. A field
  // changed afterwards leaves a signature that no longer matches, which one of the cases below
  // does on purpose.
  const auto sig =
      base::Ed25519Sign(by.priv(), FolderRuleBindingUnder(kFolderRuleLabel, cast.scope, r));
  r.sig.assign(sig.begin(), sig.end());
  return r;
}

// The membership of `person` in group "g1", signed by `by`.
void GroupMemberBy(Doc& d, const Cast& cast, const Person& by, const std::string& person,
                   int64_t at) {
  // The signature covers the scope, the group, the person, the signer and the date. PutGroupMember
  // must get the same signer and date, or the stored membership would not match what was signed.
  const auto sig =
      base::Ed25519Sign(by.priv(), GroupMemberBinding(cast.scope, "g1", person, by.id, at));
  (void)PutGroupMember(d, "g1", person, by.id, at, ByteString(sig.begin(), sig.end()));
}

// Rules, groups and rejections are stored under keys that do not name their signer, so a member
// can write her own statement over one somebody else signed: it may give way only to a statement
// of somebody of standing.
TEST(VandalismTest, SignedStatementsKeyedWithoutTheirSigner) {
  Cast cast;
  Doc before = Settled(cast);
  // The statements added here are dated 6000 to 6002 and the overwriting cases use 7000. Each
  // overwrite is thus the later one, and the cases show that a later date does not earn the place
  // without standing.
  ASSERT_TRUE(PutFolderRuleIn(before, RuleMap::kRules,
                              RuleBy(cast, cast.owner, cast.writer.id, "reader", 6000))
                  .value());
  const auto group_sig = base::Ed25519Sign(
      cast.admin.priv(), GroupBinding(cast.scope, "g1", "Team", cast.admin.id, 6000));
  ASSERT_TRUE(PutGroup(before, "g1", "Team", cast.admin.id, 6000,
                       ByteString(group_sig.begin(), group_sig.end()), 0)
                  .value());
  GroupMemberBy(before, cast, cast.admin, cast.writer.id, 6001);
  // A rejection nobody may make, in another note.
  ASSERT_TRUE(RejectBy(before, cast.note_b, kHash, cast.writer.id, "mine", 6002, cast.writer.priv())
                  .value());
  // One phrase covers a rule that is overwritten, edited in place or deleted, so several cases
  // share it.
  const std::string rule = "the rule for " + cast.writer.id + " at folder " + cast.folder;
  const std::string membership = "the membership of " + cast.writer.id + " in group g1";
  const std::vector<Case> cases = {
      {"the rule set again by the owner",
       [&](Doc& d) {
         (void)PutFolderRuleIn(d, RuleMap::kRules,
                               RuleBy(cast, cast.owner, cast.writer.id, "commenter", 7000));
       },
       ""},
      {"the rule changed by an admin",
       [&](Doc& d) {
         (void)PutFolderRuleIn(d, RuleMap::kRules,
                               RuleBy(cast, cast.admin, cast.writer.id, "writer", 7000));
       },
       ""},
      {"the rule retired",
       [&](Doc& d) {
         (void)RetireFolderRuleIn(d, RuleMap::kRules, cast.folder, cast.writer.id, 7000);
       },
       ""},
      {"the rule overwritten in place by its subject's own",
       [&](Doc& d) {
         (void)PutFolderRuleIn(d, RuleMap::kRules,
                               RuleBy(cast, cast.writer, cast.writer.id, "writer", 7000));
       },
       rule},
      {"the rule overwritten in the owner's name, signed by its subject",
       [&](Doc& d) {
         // RuleBy signs with the writer's key over the writer's id, and set_by is changed only
         // afterwards. The stored rule claims the owner, but its signature is neither by the
         // owner's key nor over the owner's id.
         FolderRule r = RuleBy(cast, cast.writer, cast.writer.id, "writer", 7000);
         r.set_by = cast.owner.id;
         (void)PutFolderRuleIn(d, RuleMap::kRules, r);
       },
       rule},
      {"the rule's role rewritten",
       [&](Doc& d) {
         // The owner's signature stays in place but was made over the role "reader", so it does
         // not cover the rewritten rule.
         PutAt(d, {"rules", cast.folder, cast.writer.id}, "role", crdt::NewStr("owner"));
       },
       rule},
      {"the rule deleted",
       [&](Doc& d) {
         // Retiring the rule passes above, while removing its entry is named: a rule may end, but
         // its record must stay.
         DeleteAt(d, {"rules", cast.folder}, cast.writer.id);
       },
       rule},
      {"the group renamed by the owner",
       [&](Doc& d) {
         // This differs from the next case in the name and in who signs; the owner has the
         // standing to replace the admin's statement and the writer does not.
         const auto sig = base::Ed25519Sign(
             cast.owner.priv(), GroupBinding(cast.scope, "g1", "Crew", cast.owner.id, 7000));
         (void)PutGroup(d, "g1", "Crew", cast.owner.id, 7000, ByteString(sig.begin(), sig.end()),
                        0);
       },
       ""},
      {"the group renamed by the writer",
       [&](Doc& d) {
         const auto sig = base::Ed25519Sign(
             cast.writer.priv(), GroupBinding(cast.scope, "g1", "Mine", cast.writer.id, 7000));
         (void)PutGroup(d, "g1", "Mine", cast.writer.id, 7000, ByteString(sig.begin(), sig.end()),
                        0);
       },
       "group g1"},
      {"a membership overwritten by the writer",
       [&](Doc& d) { GroupMemberBy(d, cast, cast.writer, cast.writer.id, 7000); }, membership},
      {"a rejection that counts for nothing, replaced by the owner's",
       [&](Doc& d) {
         // The writer's own rejection in note_b has no standing, so it may be replaced. The
         // assertion shows that the write took place, so the empty answer is not that of an
         // unchanged document.
         ASSERT_TRUE(RejectBy(d, cast.note_b, kHash, cast.owner.id, "bad", 7000, cast.owner.priv())
                         .value());
       },
       ""},
  };
  RunCases(before, cases, cast);
}

TEST(VandalismTest, KeysAndDerivations) {
  Cast cast;
  // The first case holds this map by reference, so it has to live as long as the table.
  std::map<std::string, ByteString> to = {{"d:" + cast.admin.device, ByteString(48, 9)}};
  const std::vector<Case> cases = {
      {"a new rotation",
       [&](Doc& d) { cast.Record(d, cast.Rotation(cast.admin, 2, "r2", to, 6000)); }, ""},
      {"rotation record re-signed",
       [&](Doc& d) {
         // Only the signature changes. The answer gives the generation, not the id of the record
         // under it.
         PutAt(d, {"keyWraps", "1", "r1"}, "sig", crdt::NewBytes(ByteString(64, 3)));
       },
       "the rotation record of generation 1"},
      {"a note key of a new generation",
       [&](Doc& d) { (void)PutNoteKey(d, cast.note_a, 2, ByteString(48, 2)); }, ""},
      {"a note key replaced",
       [&](Doc& d) {
         // Note keys are stored under the note and then the generation as text. Adding generation
         // 2 passes above, while other bytes under "1" are named.
         PutAt(d, {"noteKeys", cast.note_a}, "1", crdt::NewBytes(ByteString(48, 0xee)));
       },
       "the key of note " + cast.note_a + " at generation 1"},
      {"a note key deleted",
       [&](Doc& d) {
         DeleteAt(d, {"noteKeys", cast.note_b}, "1");
       },
       "the key of note " + cast.note_b + " at generation 1"},
      {"a bucket admin key for a later generation",
       [&](Doc& d) {
         (void)SetBucketAdmin(d, cast.scope, ByteString(32, 0xbb), 3, cast.owner.id,
                              cast.owner.priv());
       },
       ""},
      {"the owner who set the bucket admin key leaves",
       [&](Doc& d) {
         // The record of the key is not touched, but with its signer gone BucketAdmins no longer
         // lists it, as the second assertion shows. The change still passes, so a key that stops
         // being listed is not taken for one that was altered.
         ASSERT_TRUE(
             RemoveMemberBy(d, cast.owner.id, cast.owner.id, 9000, cast.owner.priv()).value());
         ASSERT_TRUE(BucketAdmins(d, cast.scope).empty());
       },
       ""},
      {"the key replaced by one the owner signed",
       [&](Doc& d) {
         // d makes no write of its own after this fork, so the merge brings in the rival's key and
         // signature together and leaves no conflict.
         Doc rival = d.Fork();
         ObjId e = WriteTargetAt(rival, {"scope", "bucketAdmins", "1"}).value();
         ByteString pub(32, 0xbd);
         rival.Put(e, "pub", crdt::NewBytes(pub));
         rival.Put(e, "sig",
                   crdt::NewBytes(testing::Sign(
                       cast.owner, BucketAdminBinding(cast.scope, pub, 1, cast.owner.id))));
         rival.Commit("", 1);
         ASSERT_TRUE(d.Merge(rival).ok());
         // The new key is what a read now returns, and the owner did sign it. It is named all the
         // same: a valid signature does not let one key replace another at the same generation.
         ASSERT_EQ(BucketAdminAt(d, cast.scope, 1)->pub, pub);
       },
       "the bucket admin key from generation 1"},
      {"bucket admin key replaced",
       [&](Doc& d) {
         PutAt(d, {"scope", "bucketAdmins", "1"}, "pub", crdt::NewBytes(ByteString(32, 0xbc)));
       },
       "the bucket admin key from generation 1"},
      {"a child's new generation",
       [&](Doc& d) { (void)SetChildGen(d, ChildMap::kChildren, kChild, 2, 2); }, ""},
      {"a child's generation moved",
       [&](Doc& d) { (void)SetChildGen(d, ChildMap::kChildren, kChild, 1, 0); },
       "a child scope's derivation"},
      {"a master child's generation moved",
       [&](Doc& d) { (void)SetChildGen(d, ChildMap::kMasterScopes, kChild, 1, 2); },
       "a scope under the master's derivation"},
      {"a new own generation", [](Doc& d) { (void)SetScopeDerivedUnder(d, 2, 2); }, ""},
      {"own generation moved", [](Doc& d) { (void)SetScopeDerivedUnder(d, 1, 0); },
       "what a generation was derived under"},
  };
  // Settled records 1 for generation 1 in both child maps and for the scope itself. An entry for
  // generation 2 is an addition and passes; writing 0 or 2 for generation 1 changes a recorded
  // value and is named.
  RunCases(Settled(cast), cases, cast);
}

TEST(VandalismTest, FirstStepNamedAndSortedOrder) {
  Cast cast;
  Doc before = Settled(cast);
  Doc after = before.Fork();
  // Both members' keys replaced, and the key generation lowered: the earlier step answers.
  PutAt(after, {"members", cast.writer.id}, "signPub", crdt::NewBytes(cast.forger.pub()));
  // With two members changed, the answer names the one whose id sorts first, not the one written
  // first.
  PutAt(after, {"members", cast.admin.id}, "signPub", crdt::NewBytes(cast.forger.pub()));
  EXPECT_EQ(Vandalizes(before, after, cast.scope),
            "the signing key of member " + std::min(cast.writer.id, cast.admin.id));
  // The member changes are still there, but the key generation, now 0 against 2, is judged before
  // the members and answers first.
  PutAt(after, {"scope"}, "keyGen", crdt::NewInt(0));
  EXPECT_EQ(Vandalizes(before, after, cast.scope), "the key generation");
}

}  // namespace
}  // namespace tavry::notedoc
