// What the home membership document proves against this device, which revocations owe a
// rotation, which rejections are taken up and which keyring devices are untracked, over
// manifests signed by a cast of owner, admin, writer, reader and a forger who belongs nowhere.
#include <gtest/gtest.h>

#include <functional>

#include "base/crypto.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"
#include "people/revocation/rejected_records.h"
#include "people/revocation/revocation_of.h"
#include "people/revocation/untracked.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

using notedoc::testing::Cast;
using notedoc::testing::Person;

// The copy has no bound of its own, so the text must decode to no more bytes than a DeviceID
// holds, and value() needs it to be valid hex. The callers here pass 32 digits.
vsync::DeviceID DeviceIDOf(const std::string& hex) {
  vsync::DeviceID id{};
  const std::vector<uint8_t> bytes = base::FromHex(hex).value();
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

TEST(Revocation, OnlyAPinnedFounderMakesTheDocumentProof) {
  Cast cast;
  const notedoc::Doc doc = cast.Manifest();
  EXPECT_EQ(ProofUnder(doc, std::nullopt), Proof::kNoPin);
  // Five bytes cannot be a founder's key, so the pin counts as missing before any founder is
  // compared.
  EXPECT_EQ(ProofUnder(doc, notedoc::ByteString(5, 1)), Proof::kNoPin);
  // This pin passes the length check and fails on the comparison with the document's founder.
  EXPECT_EQ(ProofUnder(doc, cast.forger.pub()), Proof::kOtherFounder);
  EXPECT_EQ(ProofUnder(doc, cast.owner.pub()), Proof::kRead);
}

// Each edit asserts that the statement was written, even when the forger or a writer signs it.
// What the cases check is therefore the reading: a statement its signer may not make stays in the
// document but yields no reason.
TEST(Revocation, ReasonsFollowOnlyStatementsTheirSignerMayMake) {
  Cast cast;
  using Edit = std::function<void(notedoc::Doc&)>;
  // The returned edit holds references to the two people, so they must outlive it; both belong to
  // the cast, which lives to the end of the test. A failed ASSERT_TRUE leaves only the edit, and
  // the loop below goes on to its expectation.
  auto remove = [](const Person& who, const Person& by) -> Edit {
    return [&who, &by](notedoc::Doc& d) {
      ASSERT_TRUE(notedoc::RemoveMemberBy(d, who.id, by.id, 5000, by.priv()).ok());
    };
  };
  auto revoke = [](const Person& whose, const Person& by) -> Edit {
    return [&whose, &by](notedoc::Doc& d) {
      ASSERT_TRUE(notedoc::RevokeDeviceBy(d, whose.device, by.id, 5000, 1, by.priv()).ok());
    };
  };
  // The ids and the device are given separately, so that a case can ask about a person with two
  // identities from one device. With the reader removed and the writer still a member, one id is
  // present and no removal is reported; the reader's device is not revoked either, so the answer
  // is empty.
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::set<std::string> mine;
    const Person& device;
    std::optional<std::string> want;
  } cases[] = {
      {"nothing recorded", {}, {cast.writer.id}, cast.writer, std::nullopt},
      {"removed by an admin",
       {remove(cast.writer, cast.admin)},
       {cast.writer.id},
       cast.writer,
       kReasonRemoved},
      {"two identities, one removed",
       {remove(cast.reader, cast.admin)},
       {cast.writer.id, cast.reader.id},
       cast.reader,
       std::nullopt},
      {"both identities removed",
       {remove(cast.reader, cast.admin), remove(cast.writer, cast.owner)},
       {cast.writer.id, cast.reader.id},
       cast.reader,
       kReasonRemoved},
      {"unverified remover",
       {remove(cast.reader, cast.forger)},
       {cast.reader.id},
       cast.reader,
       std::nullopt},
      {"WriterRemovesOwner",
       {remove(cast.owner, cast.writer)},
       {cast.owner.id},
       cast.owner,
       std::nullopt},
      {"revoked by the person's own other device",
       {revoke(cast.reader, cast.reader)},
       {cast.reader.id},
       cast.reader,
       kReasonDevice},
      {"revoked by an admin",
       {revoke(cast.writer, cast.admin)},
       {cast.writer.id},
       cast.writer,
       kReasonDevice},
      {"ForgedDeviceRevocation",
       {revoke(cast.owner, cast.forger)},
       {cast.owner.id},
       cast.owner,
       std::nullopt},
      {"a writer revokes the owner's device",
       {revoke(cast.owner, cast.writer)},
       {cast.owner.id},
       cast.owner,
       std::nullopt},
      {"another device revoked",
       {revoke(cast.writer, cast.admin)},
       {cast.reader.id},
       cast.reader,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // A manifest of its own for each case keeps one case's removals out of the next.
    notedoc::Doc doc = cast.Manifest();
    for (const Edit& e : c.edits) e(doc);
    EXPECT_EQ(RevocationOf(doc, c.mine, c.device.device), c.want) << c.name;
  }
}

// The same four devices are read at four current generations, which shows that a revocation moves
// from beyond to owed to settled as the generation rises.
TEST(Revocation, ARotationIsOwedOnlyForTheGenerationAfterTheCurrentOne) {
  // The revocation time is set for every generation, so only the generation decides how such a
  // device is sorted.
  auto revoked = [](int64_t gen) {
    notedoc::Device d;
    d.added_at = 100;
    d.revoked_at = 200;
    d.revoked_gen = gen;
    return d;
  };
  notedoc::Device live;
  live.added_at = 100;
  live.revoked_gen = 5;  // never revoked: nothing owed whatever it says
  // Device "b" names generation 0, which is skipped before any comparison and so appears in no
  // expected list.
  const notedoc::DeviceMap devices = {
      {"a", revoked(5)}, {"b", revoked(0)}, {"c", revoked(65535)}, {"d", live}};
  struct Case {
    int64_t gen;
    std::vector<std::string> owed, beyond;
  } cases[] = {
      {4, {"a"}, {"c"}},
      {5, {}, {"c"}},
      {65534, {"c"}, {}},  // ForgedRevokedGen counts only where it is the next generation
      {65535, {}, {}},
  };
  // At generation 4, "a" names 5, exactly the next one, and is owed, while "c" is beyond. At 5,
  // "a" drops out because 5 is below 6. At 65534, "c" is the next one and becomes owed.
  for (const Case& c : cases) {
    const OwedRotations got = OwedRotationsAt(devices, c.gen);
    EXPECT_EQ(got.owed, c.owed) << c.gen;
    EXPECT_EQ(got.beyond, c.beyond) << c.gen;
  }
}

TEST(Rejections, OnlyVerifiedRejectionsOfOrdinaryNotesAreTakenUp) {
  Cast cast;
  notedoc::Doc doc = cast.Manifest();
  const std::string hash(64, 'a'), other(64, 'b');
  // Writes into the one shared document, so all the rejections below are read together by a single
  // call.
  auto reject = [&](const std::string& note, const std::string& h, const Person& by) {
    ASSERT_TRUE(notedoc::RejectBy(doc, note, h, by.id, "why", 6000, by.priv()).ok());
  };
  // The one record that passes every test: an ordinary note, a hash of 64 digits and a signer
  // whose rejection verifies.
  reject(cast.note_a, hash, cast.admin);
  reject(cast.note_a, "not-a-hash", cast.admin);  // passed over, the note kept
  reject(cast.note_b, hash, cast.writer);         // a writer may not reject
  reject("abc", hash, cast.owner);                // no note id: passed over
  // AdminRejectsOwnRemoval: the change that removes the admin is in the membership document.
  const std::string home = vsync::NoteHex(vsync::kHomeManifestID);
  // Signed by the same admin whose rejection of an ordinary note counts, so what keeps this one
  // out is the note it names and not its signer.
  reject(home, other, cast.admin);
  const RejectedRecords got = RejectionsToTakeUp(doc, cast.owner.pub());
  // One entry means that the writer's note, the malformed id and the home document added none. The
  // assertion also guards the use of begin() below.
  ASSERT_EQ(got.notes.size(), 1u);
  const auto& [note, hashes] = *got.notes.begin();
  EXPECT_EQ(vsync::NoteHex(note), cast.note_a);
  // Two rejections were recorded for this note; the one that is not a hash fails on its length
  // without taking its neighbour along.
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(base::Hex(hashes[0]), hash);
  ASSERT_EQ(got.passed_over.size(), 1u);
  EXPECT_EQ(got.passed_over.begin()->first, vsync::kHomeManifestID);
  EXPECT_TRUE(RejectionsToTakeUp(doc, cast.forger.pub()).notes.empty())
      << "under another founder no signature verifies";
}

// Eight devices hold the key and three are expected back. Left out are this device, the tracked
// one, the one added an hour ago, the revoked one and the one marked in the keyring.
TEST(Untracked, KeyringDevicesThePersonDoesNotListAreUntracked) {
  // Ten times the age limit leaves room to subtract it once and makes a device added at 1 long
  // overdue.
  const int64_t now = 10 * kUntrackedAfterMs;
  const vsync::DeviceID self = DeviceIDOf(std::string(32, '1'));
  const vsync::DeviceID mine = DeviceIDOf(std::string(32, '2'));
  const vsync::DeviceID elsewhere = DeviceIDOf(std::string(32, '3'));  // listed for another vault
  const vsync::DeviceID fresh = DeviceIDOf(std::string(32, '4'));
  const vsync::DeviceID unknown = DeviceIDOf(std::string(32, '5'));
  const vsync::DeviceID revoked = DeviceIDOf(std::string(32, '6'));
  const vsync::DeviceID old = DeviceIDOf(std::string(32, '7'));
  const vsync::DeviceID marked = DeviceIDOf(std::string(32, '8'));
  std::vector<vsync::DeviceInfo> ring;
  for (const vsync::DeviceID& id : {self, mine, elsewhere, fresh, unknown, revoked, old, marked}) {
    // The last field is true for one device only. That device has no record, just like the unknown
    // one, so the mark alone accounts for their different outcomes.
    ring.push_back({id, "", "", id == marked});
  }
  // An empty name also empties the platform, giving a record that exists but describes nothing.
  auto record = [](int64_t added, int64_t revoked_at, const std::string& name) {
    notedoc::Device d;
    d.added_at = added;
    d.revoked_at = revoked_at;
    d.name = name;
    d.platform = name.empty() ? "" : "linux";
    return d;
  };
  // The unknown device has no record here and is still expected, with empty name and platform. The
  // old one was added exactly the limit ago, which pins the boundary: reaching the limit is
  // enough.
  const notedoc::DeviceMap records = {
      {base::Hex(elsewhere), record(1, 0, "Laptop")},
      {base::Hex(fresh), record(now - 60 * 60 * 1000, 0, "New")},
      {base::Hex(revoked), record(1, 2, "Gone")},
      {base::Hex(old), record(now - kUntrackedAfterMs, 0, "")},
  };
  const std::vector<UntrackedDevice> got = UntrackedIn(ring, records, now, {mine}, self);
  // The comparison is by position, so the result must also keep this order, which is that of the
  // keyring and of the ids alike.
  const std::vector<UntrackedDevice> want = {
      {elsewhere, "Laptop", "linux"}, {unknown, "", ""}, {old, "", ""}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tavry::membership
