/*
 * Checks how sealed keys are stored, signed over and offered for adoption. Apart from the binding
 * test, the tests work on the cast's holdings, which already contain a note key and a rotation
 * record for generation 1, and add entries through the writers, through cast helpers, or by raw
 * puts for entries a writer would not produce. Adoption is checked row by row for generations 1
 * and 2, then with a real and a forged record under one rotation id, read in both orders.
 */
#include "notedoc/manifest/note_keys.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Messages;
using testing::Person;

// Equal bytes throughout, so a key is recognised by its fill value; nothing here opens one.
ByteString Sealed(uint8_t fill) { return ByteString(48, fill); }

TEST(NoteKeysTest, WrittenOncePerGeneration) {
  Cast cast;
  Doc doc = cast.Holding();
  EXPECT_FALSE(PutNoteKey(doc, cast.note_a, 2, {}).value());
  EXPECT_FALSE(PutNoteKey(doc, cast.note_a, 1, Sealed(9)).value()) << "a second key for gen 1";
  // The generation comes to 131073, the number expected in the listing below.
  EXPECT_TRUE(PutNoteKey(doc, cast.note_a, 65536 * 2 + 1, Sealed(2)).value());
  ObjId keys = WriteTargetAt(doc, {"noteKeys", cast.note_a}).value();
  // Three entries that must not be listed: a key that is not a number, an empty key, and a string
  // where bytes belong.
  doc.Put(keys, "x3", crdt::NewBytes(Sealed(3)));
  doc.Put(keys, "", crdt::NewBytes(Sealed(3)));
  doc.Put(keys, "4", crdt::NewStr("not bytes"));
  doc.Commit("", 1);
  // Generation 1 still holds the fixture's bytes and not the 9s, so the refused write changed
  // nothing.
  EXPECT_EQ(NoteKeys(doc).at(cast.note_a),
            (SealedNoteKeys{{1, ByteString(48, 0xa1)}, {131073, Sealed(2)}}));
}

TEST(NoteKeysTest, RotationRecordsAreListedOncePerId) {
  Cast cast;
  Doc doc = cast.Holding();
  const size_t commits = Messages(doc).size();
  EXPECT_FALSE(PutScopeKeyWrap(doc, 2, "r9", cast.owner.id, 1, {}, {}).value()) << "to nobody";
  EXPECT_FALSE(PutScopeKeyWrap(doc, 2, "", cast.owner.id, 1, {}, {{"x", Sealed(1)}}).value());
  EXPECT_FALSE(PutScopeKeyWrap(doc, 1, "r1", cast.owner.id, 1, {}, {{"x", Sealed(1)}}).value())
      << "r1 is recorded for generation 1";
  // A refused record must not leave a commit behind either.
  EXPECT_EQ(Messages(doc).size(), commits);
  // r1 is taken in generation 1 but still free in generation 2.
  ASSERT_TRUE(PutScopeKeyWrap(doc, 2, "r1", cast.owner.id, 1, {}, {{"x", Sealed(1)}}).value());

  // A record whose own rotation field names another id, and one sealing to nobody.
  ObjId stray = WriteTargetAt(doc, {"keyWraps", "3", "r3"}).value();
  doc.Put(stray, "rotation", crdt::NewStr("r4"));
  ObjId to = WriteTargetAt(doc, {"keyWraps", "3", "r3", "to"}).value();
  doc.Put(to, "x", crdt::NewBytes(Sealed(1)));
  ObjId empty = WriteTargetAt(doc, {"keyWraps", "3", "r5"}).value();
  doc.Put(empty, "rotation", crdt::NewStr("r5"));
  doc.Commit("", 1);

  std::map<int64_t, std::vector<ScopeKeyWrap>> wraps = ScopeKeyWraps(doc);
  // Generation 3 has only the two flawed records, so it is missing from the map instead of
  // appearing with an empty list.
  EXPECT_EQ(wraps.size(), 2u);
  ASSERT_EQ(wraps.at(1).size(), 1u);
  EXPECT_EQ(wraps.at(1)[0].by, cast.admin.id);
  EXPECT_EQ(wraps.at(1)[0].at, 4500);
  EXPECT_EQ(wraps.at(1)[0].to.size(), 4u);
  EXPECT_EQ(wraps.at(2)[0].rotation, "r1");
}

TEST(NoteKeysTest, BindingCoversEveryRecipientInByteOrder) {
  Cast cast;
  ScopeKeyWrap w{.gen = 3, .rotation = "r", .by = cast.owner.id, .at = 9, .sig = {}, .to = {}};
  w.to["m"] = Sealed(1);
  w.to["d:x"] = Sealed(2);
  ScopeKeyWrap filled_the_other_way = w;
  filled_the_other_way.to.clear();
  filled_the_other_way.to["d:x"] = Sealed(2);
  filled_the_other_way.to["m"] = Sealed(1);
  const ByteString b = ScopeKeyWrapBinding(cast.scope, w);
  EXPECT_EQ(b, ScopeKeyWrapBinding(cast.scope, filled_the_other_way));
  // The label's 27 bytes carry no length. Then come the scope id (4 + 32), generation (4 + 8),
  // rotation "r" (4 + 1), signer (4 + 32) and time (4 + 8), and for "d:x" and "m" a length and the
  // name, then a length and the 48-byte key: 244 bytes in all.
  EXPECT_EQ(b.size(), 27u + 36 + 12 + 5 + 36 + 12 + (4 + 3 + 4 + 48) + (4 + 1 + 4 + 48));
  EXPECT_EQ(std::string(b.begin(), b.begin() + 27), "tavry/scope-key-rotation/v1");
  w.sig = Sealed(7);
  EXPECT_EQ(ScopeKeyWrapBinding(cast.scope, w), b) << "the signature is not signed";
  ScopeKeyWrap other_key = w;
  other_key.to["m"] = Sealed(3);
  ScopeKeyWrap other_recipient = w;
  // The key passes from "m" to "n" unchanged, so only the recipient's name differs from `w`.
  other_recipient.to["n"] = other_recipient.to["m"];
  other_recipient.to.erase("m");
  EXPECT_NE(ScopeKeyWrapBinding(cast.scope, other_key), b);
  EXPECT_NE(ScopeKeyWrapBinding(cast.scope, other_recipient), b);
  EXPECT_NE(ScopeKeyWrapBinding(std::string(32, '0'), w), b);
}

// What reader's device is offered once each record is added to the cast's holdings (admin's
// rotation r1 of generation 1, sealed to every device).
TEST(NoteKeysTest, AdoptionOffers) {
  Cast cast;
  const std::string other_scope(32, '9');
  const std::string device = "d:" + cast.reader.device;
  // The key that admin's r1 seals to the reader's device, expected wherever a row leaves
  // generation 1 alone.
  const ByteString mine = ScopeKeyWraps(cast.Holding()).at(1)[0].to.at(device);
  struct Case {
    const char* name;
    std::function<void(Doc&)> add;
    std::vector<std::string> recipients;
    std::optional<ScopeKeyOffer> gen1, gen2;
  };
  auto record = [&](const Person& by, int64_t gen, const std::string& id,
                    std::map<std::string, ByteString> to, const std::string* scope = nullptr) {
    // The edit runs after this call returns, so the id and the recipients are copied, while `by`
    // and the target of `scope` are not and must outlive it.
    return [&cast, &by, gen, id, to, scope](Doc& d) {
      cast.Record(d, cast.Rotation(by, gen, id, to, 5000, scope));
    };
  };
  const std::vector<std::string> me = {device, cast.reader.id};
  // In generation 1 the added records compete with r1. r0 sorts before it and supplies the offer;
  // r2 sorts after it, yet cancels the offer because it seals to none of the reader's names. In
  // generation 2 the added record is alone, so a bad signer or scope leaves no offer there and
  // generation 1 keeps its own.
  const Case cases[] = {
      {"the holdings", [](Doc&) {}, me, ScopeKeyOffer{mine, device}, std::nullopt},
      {"nobody of mine", [](Doc&) {}, {"", "d:other"}, std::nullopt, std::nullopt},
      {"a smaller id wins", record(cast.owner, 1, "r0", {{device, Sealed(5)}}), me,
       ScopeKeyOffer{Sealed(5), device}, std::nullopt},
      {"one rotation not covering me", record(cast.owner, 1, "r2", {{"d:other", Sealed(5)}}), me,
       std::nullopt, std::nullopt},
      {"device before member",
       record(cast.owner, 2, "r7", {{device, Sealed(6)}, {cast.reader.id, Sealed(7)}}), me,
       ScopeKeyOffer{mine, device}, ScopeKeyOffer{Sealed(6), device}},
      {"member when asked first",
       record(cast.owner, 2, "r7", {{device, Sealed(6)}, {cast.reader.id, Sealed(7)}}),
       {cast.reader.id, device},
       ScopeKeyOffer{mine, device},
       ScopeKeyOffer{Sealed(7), cast.reader.id}},
      {"signed by a writer", record(cast.writer, 2, "r7", {{device, Sealed(6)}}), me,
       ScopeKeyOffer{mine, device}, std::nullopt},
      {"signed by forger", record(cast.forger, 2, "r7", {{device, Sealed(6)}}), me,
       ScopeKeyOffer{mine, device}, std::nullopt},
      {"over another scope", record(cast.owner, 2, "r7", {{device, Sealed(6)}}, &other_scope), me,
       ScopeKeyOffer{mine, device}, std::nullopt},
      {"by a removed admin",
       [&](Doc& d) {
         // Admin signed r1, the one record of generation 1, so that generation loses its offer
         // although the record's time, 4500, is earlier than the removal at 6000.
         ASSERT_TRUE(
             RemoveMemberBy(d, cast.admin.id, cast.owner.id, 6000, cast.owner.priv()).value());
       },
       me, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Holding();
    c.add(doc);
    std::map<int64_t, ScopeKeyOffer> offers =
        AdoptableScopeKeysFor(doc, cast.scope, c.recipients, {});
    // A missing generation becomes an empty optional, so one comparison covers both an expected
    // offer and an expected absence.
    auto at = [&](int64_t gen) -> std::optional<ScopeKeyOffer> {
      auto it = offers.find(gen);
      return it == offers.end() ? std::nullopt : std::make_optional(it->second);
    };
    EXPECT_EQ(at(1), c.gen1);
    EXPECT_EQ(at(2), c.gen2);
  }
  Doc doc = cast.Holding();
  auto refuse_admin = [&](const std::string& by) { return by != cast.admin.id; };
  // Refusing admin leaves nothing to offer, because the holdings have no record by another signer.
  EXPECT_TRUE(AdoptableScopeKeysFor(doc, cast.scope, me, refuse_admin).empty());
  EXPECT_TRUE(AdoptableScopeKeysFor(doc, other_scope, me, {}).empty());
}

// forger slips a copy of admin's real rotation id, with another key, into the same generation
// at the same time: whichever copy is read first, the real record is offered.
TEST(NoteKeysTest, AForgedCopyUnderARealRotationIdHidesNothing) {
  Cast cast;
  const std::string device = "d:" + cast.reader.device;
  Doc base = cast.Holding();
  ScopeKeyWrap real = cast.Rotation(cast.admin, 2, "r5", {{device, Sealed(0x51)}}, 5000);
  ScopeKeyWrap forged = real;
  forged.to[device] = Sealed(0xf0);
  // `by` still names admin, so the forged record is well formed and names an active manager; only
  // the signature gives it away.
  forged.sig = testing::Sign(cast.forger, ScopeKeyWrapBinding(cast.scope, forged));
  bool forged_first_seen = false;
  // The copy with the greater actor is read first: each writer takes each side once.
  for (bool forger_high : {false, true}) {
    // With `forger_high` set, the forged side gets 0xfe against 0x01 and is read first; in the
    // other pass the real side is.
    Doc real_side = base.ForkWithActorId(crdt::ActorId(ByteString(16, forger_high ? 0x01 : 0xfe)));
    Doc forged_side =
        base.ForkWithActorId(crdt::ActorId(ByteString(16, forger_high ? 0xfe : 0x01)));
    cast.Record(real_side, real);
    cast.Record(forged_side, forged);
    ASSERT_TRUE(real_side.Merge(forged_side).ok());
    // `ScopeKeyWraps` does not verify, so the key in its first record shows which copy was visited
    // first.
    forged_first_seen |= ScopeKeyWraps(real_side).at(2)[0].to.at(device) == Sealed(0xf0);
    std::map<int64_t, ScopeKeyOffer> offers =
        AdoptableScopeKeysFor(real_side, cast.scope, {device}, {});
    // If one copy per id were kept before verifying, the forged copy would displace the real one
    // in the pass where it comes first, and generation 2 would get no offer.
    ASSERT_TRUE(offers.contains(2));
    EXPECT_EQ(offers.at(2).sealed, Sealed(0x51));
  }
  EXPECT_TRUE(forged_first_seen) << "the fixture must put the forged copy first somewhere";
}

}  // namespace
}  // namespace tavry::notedoc
