// Random additions to a manifest: whatever is added (members, devices, removals and revocations
// dated after every other statement, invitations, rejections, cutoffs, keys, rotations, children
// and derivations), the vandalism check finds nothing taken away.
#include <gtest/gtest.h>

#include <random>

#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/groups.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/vandalism.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Person;

// Applies a seeded sequence of random additions, so a failing seed can be run again with the same
// picks.
class RandomAdditions {
 public:
  RandomAdditions(const Cast& cast, uint32_t seed) : cast_(cast), rng_(seed) {}

  // Each addition is dated from `from` on, so it comes after every statement made before.
  void Apply(Doc& d, int count, int64_t from) {
    // Dates rise by 100: fifteen additions from 5000 run from 5100 to 6500, and the second round
    // from 20000 starts at 20100, later than all of them.
    for (int i = 0; i < count; ++i) One(d, from + 100 * (i + 1));
  }

  int made = 0;  // additions that changed the document

 private:
  const Person& Admitter() {
    const Person* all[] = {&cast_.owner, &cast_.admin};
    return *all[Pick(2)];
  }
  const Person& Anyone() {
    const Person* all[] = {&cast_.owner, &cast_.admin, &cast_.writer, &cast_.reader, &cast_.forger};
    return *all[Pick(5)];
  }
  // Both ends of the distribution are inclusive, hence n - 1; n must be at least 1, or the
  // subtraction wraps around.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string Fresh() {
    std::array<uint8_t, 16> raw{};
    for (uint8_t& b : raw) b = static_cast<uint8_t>(Pick(256));
    return base::Hex(raw);
  }

  void One(Doc& d, int64_t at) {
    // One draw in four lets anyone act, the forger included, so additions by people without the
    // right to make them are tried too. The others come from the owner or the admin.
    const Person& by = Pick(4) == 0 ? Anyone() : Admitter();
    const Person& p = Anyone();
    // Starting from false lets a case that finds nothing to do pass the assertion below and count
    // as no change.
    base::Result<bool> got = false;
    // Values 0 to 11 have their own case and 12 falls to the default, so each kind is equally
    // likely.
    switch (Pick(13)) {
      case 0: {
        // The copy of the owner only fills in the remaining fields; the key is replaced first
        // because the new id is derived from it.
        Person newcomer = cast_.owner;
        std::array<uint8_t, 32> seed{};
        for (uint8_t& b : seed) b = static_cast<uint8_t>(Pick(256));
        newcomer.key = base::Ed25519FromSeed(seed);
        newcomer.id = UserIDHex(newcomer.key.pub);
        got = PutMember(d, cast_.Certified(newcomer, by, Pick(2) ? "writer" : "admin", at));
        break;
      }
      case 1:
        got = RemoveMemberBy(d, p.id, by.id, at, by.priv());
        break;
      case 2:
        got = RevokeDeviceBy(d, p.device, by.id, at, static_cast<int64_t>(Pick(3)), by.priv());
        break;
      case 3:
        got = PutInvite(d, Fresh(), "writer", by.id, at, 0, "");
        break;
      case 4: {
        std::map<std::string, Invite> all = Invites(d);
        // The first invitation in key order is the one cancelled, so later draws can cancel it
        // again at a later date, which the check allows.
        if (!all.empty()) got = RevokeInvite(d, all.begin()->first, at);
        break;
      }
      case 5:
        got = RejectBy(d, cast_.note_a, Fresh() + Fresh(), by.id, "x", at, by.priv());
        break;
      case 6:
        // As the program does: a cutoff records the frontier at the member's removal.
        (void)RemoveMemberBy(d, p.id, by.id, at, by.priv());
        got = SetCutoffBy(d, p.id, {{cast_.note_a, Fresh()}}, by.id, by.priv());
        break;
      case 7:
        got = PutNoteKey(d, Fresh(), static_cast<int64_t>(Pick(3)), ByteString(48, 1));
        break;
      case 8:
        // Counting up from the current generation keeps it from ever falling, which the check
        // would name.
        got = SetKeyGen(d, KeyGen(d) + 1);
        break;
      case 9: {
        std::map<std::string, ByteString> to = {{"d:" + p.device, ByteString(48, 2)}};
        cast_.Record(d, cast_.Rotation(by, static_cast<int64_t>(Pick(4)), Fresh(), to, at));
        got = true;
        break;
      }
      case 10:
        got = SetBucketAdmin(d, cast_.scope, ByteString(32, static_cast<uint8_t>(Pick(256))),
                             static_cast<int64_t>(Pick(6)), by.id, by.priv());
        break;
      case 11: {
        // A fresh child id avoids adding a second founder claim to a known child, which the check
        // treats as damage.
        std::string child = Fresh();
        got = SetChildFounder(d, child, by.pub());
        (void)SetChildGen(d, Pick(2) ? ChildMap::kChildren : ChildMap::kMasterScopes, child, 1, 1);
        break;
      }
      default: {
        Generation gen = static_cast<Generation>(1 + Pick(60000));
        // A generation already recorded is left as it is, and got then stays false.
        if (!ScopeDerivedUnder(d).contains(gen)) got = SetScopeDerivedUnder(d, gen, 1);
        (void)PutGroup(d, Fresh(), "Team", by.id, at, {}, 0);
      }
    }
    // A failed assertion returns from One only, before got is read; Apply still goes on with the
    // next addition.
    ASSERT_TRUE(got.ok());
    made += *got;
  }

  // Held by reference, so the cast must outlive this object.
  const Cast& cast_;
  std::mt19937 rng_;
};

TEST(VandalismFuzzTest, AdditionsNeverVandalize) {
  Cast cast;
  // Thirty seeds with two rounds of fifteen make 900 attempts, so the floor of 600 at the end asks
  // that more than two thirds of them change the document.
  int made = 0, removed = 0, rejected = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    Doc before = cast.Holding();
    RandomAdditions first(cast, seed);
    first.Apply(before, 15, 5000);
    // A document compared with itself must come out unharmed; otherwise a phrase found after the
    // second round would say nothing about the additions.
    ASSERT_EQ(Vandalizes(before, before, cast.scope), "");
    Doc after = before.Fork();
    // The offset gives the second round seeds 1001 to 1030, apart from the 1 to 30 of the first,
    // so it does not replay the same picks.
    RandomAdditions more(cast, seed + 1000);
    more.Apply(after, 15, 20000);
    EXPECT_EQ(Vandalizes(before, after, cast.scope), "");
    EXPECT_EQ(Vandalizes(after, after, cast.scope), "");
    made += first.made + more.made;
    // Removals are counted in before, since only what before holds is protected in the comparison.
    for (const auto& [id, m] : Members(before)) removed += m.removed_at > 0;
    rejected += static_cast<int>(Rejections(before).size());
  }
  // The additions reach records the check protects.
  EXPECT_GT(made, 600);
  EXPECT_GT(removed, 0);
  EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace tavry::notedoc
