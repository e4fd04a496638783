// Random edits on two devices at once: every reader folds alike whatever the merge order, and
// none fails on values of the wrong kind.
#include <gtest/gtest.h>

#include <random>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Person;

// Drives one document with random edits drawn from a seeded generator, so a failing seed can be
// replayed with the same standard library. The cast is held by reference and must outlive the
// object.
class RandomEdits {
 public:
  RandomEdits(const Cast& cast, uint32_t seed) : cast_(cast), rng_(seed) {}

  void Apply(Doc& d, int count) {
    for (int i = 0; i < count; ++i) One(d);
  }

 private:
  // The forger is drawn as often as the others, both as the subject of an edit and as the one who
  // makes it.
  const Person& Anyone() {
    const Person* all[] = {&cast_.owner, &cast_.admin, &cast_.writer, &cast_.reader, &cast_.forger};
    return *all[Pick(5)];
  }
  // The distribution includes both ends, hence n - 1. `n` must be at least 1, since 0 - 1 wraps to
  // the largest size_t.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // Ten values from 0 to 9000 in steps of 1000, few enough that equal times and the time 0 come up
  // often.
  int64_t Time() { return static_cast<int64_t>(Pick(10)) * 1000; }

  crdt::ScalarValue AnyValue() {
    switch (Pick(5)) {
      case 0:
        // Ranges from -2000 to 7000, so readers also meet negative times.
        return crdt::NewInt(Time() - 2000);
      case 1:
        return crdt::NewStr(Pick(2) ? "owner" : Anyone().id);
      case 2:
        // The lengths of an Ed25519 public key and signature, filled with one repeated byte, so
        // that a length check alone does not stop the value.
        return crdt::NewBytes(ByteString(Pick(2) ? 32 : 64, static_cast<uint8_t>(Pick(256))));
      case 3:
        return crdt::NewBool(Pick(2) == 0);
      default:
        return crdt::NewStr("");
    }
  }

  // Cases 0 to 7 go through the typed writers, whose refusals are ignored. Draws 8 and 9 both land
  // in the default, so about a fifth of the edits write raw values the writers would not produce.
  void One(Doc& d) {
    const Person& p = Anyone();
    const Person& by = Anyone();
    static const char* const kTops[] = {"members", "devices",    "invites",
                                        "cutoffs", "cutoffSigs", "roster"};
    static const char* const kKeys[] = {"role",       "addedAt",   "removedAt",  "removedBy",
                                        "removalSig", "revokedAt", "revokedGen", "memberCert",
                                        "boxPub",     "at",        "redeemBy",   "revokedBy",
                                        "sig",        "by",        "name",       "leftAt"};
    switch (Pick(10)) {
      case 0:
        (void)PutMember(d, cast_.Certified(p, by, Pick(2) ? "writer" : "admin", Time()));
        break;
      case 1:
        (void)RemoveMemberBy(d, p.id, by.id, Time(), by.priv());
        break;
      case 2:
        (void)RevokeDeviceBy(d, p.device, by.id, Time(), Pick(3), by.priv());
        break;
      case 3:
        (void)PutInvite(d, "AAAAAAAAAAAAAAAAAAAAAA", "writer", by.id, Time(), Time(), "");
        break;
      case 4:
        (void)SetCutoffBy(d, p.id, {{"n", std::to_string(Pick(3))}}, by.id, by.priv());
        break;
      case 5:
        (void)PutDevice(d, cast_.DeviceOf(p, ByteString(32, static_cast<uint8_t>(Pick(4)))));
        break;
      case 6:
        (void)PutPerson(d, cast_.Listed(p.id, Pick(2) ? "Ann" : "Bob", "writer", by, Time()));
        break;
      case 7:
        (void)RetirePerson(d, p.id, Time());
        break;
      default: {
        // The id is drawn apart from the root map, so an entry under `members` can be keyed by a
        // device id.
        std::string id = Pick(3) == 0 ? p.device : p.id;
        ObjId e = WriteTarget(d, kTops[Pick(std::size(kTops))], id).value();
        // One raw edit in six puts a map under a field name in place of a scalar.
        if (Pick(6) == 0) {
          (void)d.PutObject(e, kKeys[Pick(std::size(kKeys))], crdt::ObjType::kMap);
        } else {
          d.Put(e, kKeys[Pick(std::size(kKeys))], AnyValue());
        }
        d.Commit("", 1);
      }
    }
  }

  const Cast& cast_;
  std::mt19937 rng_;
};

TEST(ManifestFoldFuzzTest, AnyMergeOrderFoldsAlike) {
  Cast cast;
  // The edits reach the checks, not only the folding.
  int removed = 0, revoked = 0, listed = 0, vouched = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Doc base = cast.Manifest();
    Doc a = base.Fork();
    Doc b = base.Fork();
    // The offset keeps the two streams apart: `a` uses seeds 1 to 40 and `b` 1001 to 1040.
    RandomEdits(cast, seed).Apply(a, 12);
    RandomEdits(cast, seed + 1000).Apply(b, 12);
    // After this merge `a` holds both sets of edits; merging it back gives `b` the same set,
    // received in the other order.
    ASSERT_TRUE(a.Merge(b).ok());
    ASSERT_TRUE(b.Merge(a).ok());
    EXPECT_EQ(Members(a), Members(b));
    EXPECT_EQ(Devices(a), Devices(b));
    EXPECT_EQ(Invites(a), Invites(b));
    EXPECT_EQ(Cutoffs(a), Cutoffs(b));
    EXPECT_EQ(VaultPeople(a), VaultPeople(b));
    // Summed over all 40 rounds, because a single seed need not produce each kind of outcome.
    for (const auto& [id, m] : Members(a)) removed += m.removed_at > 0;
    for (const auto& [id, d] : Devices(a)) revoked += d.revoked_at > 0;
    for (const auto& [id, p] : VaultPeople(a)) {
      ++listed;
      vouched += p.verified;
    }
  }
  EXPECT_GT(removed, 0);
  EXPECT_GT(revoked, 0);
  EXPECT_GT(vouched, 0);
  // Strictly greater, so at least one listed person must have failed verification.
  EXPECT_GT(listed, vouched);
}

}  // namespace
}  // namespace tavry::notedoc
