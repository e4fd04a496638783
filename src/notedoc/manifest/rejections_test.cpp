/*
 * Tests who may have a chunk refused, which signed fields hold a rejection together, and what
 * happens when one chunk is rejected twice or on two devices at once. Each test takes its people
 * and a fresh manifest from a Cast, writes with RejectBy and reads back in two ways: RawRejections
 * shows what is stored, Rejections and RejectionsUnder what counts. Comparing the two matters,
 * since RejectBy also stores entries from signers who may not reject.
 */
#include "notedoc/manifest/rejections.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Person;

const std::string kHash1(64, '1');
const std::string kHash2(64, '2');

// Looks with contains before at, as the outer map may have no key for a note without a counting
// rejection, and at would throw there.
bool Counts(const Reader& r, const std::string& note, const std::string& hash) {
  RejectionMap got = Rejections(r);
  return got.contains(note) && got.at(note).contains(hash);
}

TEST(RejectionsTest, WhoseRejectionsCount) {
  Cast cast;
  struct Case {
    const char* name;
    const Person* by;
    int64_t at;
    std::function<void(Doc&)> then;  // membership changes after the rejection is written
    bool counts;
  };
  auto remove_admin = [&](Doc& d) {
    ASSERT_TRUE(RemoveMemberBy(d, cast.admin.id, cast.owner.id, 5000, cast.owner.priv()).value());
  };
  // The order of the three times is what is tested: removal at 5000, new certificate at 6000,
  // rejection signed at 7000.
  auto readmit_admin = [&](Doc& d) {
    remove_admin(d);
    ASSERT_TRUE(
        ReadmitMemberAs(d, cast.admin.id, cast.Certified(cast.admin, cast.owner, "admin", 6000))
            .value());
  };
  // The admin's cases bracket his removal at 5000: 4000 counts, while 5000 and 5500 do not, so a
  // removal takes effect at its own time and not just after it.
  const Case cases[] = {
      {"owner", &cast.owner, 4000, nullptr, true},
      {"admin", &cast.admin, 4000, nullptr, true},
      {"writer is no admitter", &cast.writer, 4000, nullptr, false},
      {"forger belongs nowhere", &cast.forger, 4000, nullptr, false},
      {"admin before his removal", &cast.admin, 4000, remove_admin, true},
      {"admin after his removal", &cast.admin, 5500, remove_admin, false},
      {"admin at his removal", &cast.admin, 5000, remove_admin, false},
      {"admin re-admitted, signing after it", &cast.admin, 7000, readmit_admin, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    // The rejection is written before the membership change, so the one at 5500 is refused for its
    // signed time and not for the order of writing.
    ASSERT_TRUE(
        RejectBy(doc, cast.note_a, kHash1, c.by->id, "refused everywhere", c.at, c.by->priv())
            .value());
    if (c.then) c.then(doc);
    Rejection raw = RawRejections(doc).at(cast.note_a).at(kHash1);
    EXPECT_EQ(raw.by, c.by->id);
    EXPECT_EQ(raw.at, c.at);
    EXPECT_EQ(raw.why, "refused everywhere");
    EXPECT_EQ(Counts(doc, cast.note_a, kHash1), c.counts);
  }
}

TEST(RejectionsTest, PinnedFounderAndForgedFields) {
  Cast cast;
  Doc doc = cast.Manifest();
  ASSERT_TRUE(
      RejectBy(doc, cast.note_a, kHash1, cast.admin.id, "x", 4000, cast.admin.priv()).value());
  EXPECT_EQ(RejectionsUnder(doc, cast.owner.pub()).size(), 1u);
  EXPECT_TRUE(RejectionsUnder(doc, cast.forger.pub()).empty());
  EXPECT_TRUE(RejectionsUnder(doc, ByteString(31, 1)).empty());

  // The reason rewritten after signing, or the signer named as someone else, no longer counts.
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, crdt::ScalarValue>>{{"why", crdt::NewStr("y")},
                                                              {"by", crdt::NewStr(cast.owner.id)},
                                                              {"at", crdt::NewInt(4001)}}) {
    SCOPED_TRACE(key);
    Doc forged = doc.Fork();
    // Only one field is overwritten, and the admin's signature over the old values stays. Naming
    // the owner fails too, although he may reject, as the check then uses his key on the admin's
    // signature.
    forged.Put(WriteTargetAt(forged, {"rejected", cast.note_a, kHash1}).value(), key, value);
    forged.Commit("", 1);
    EXPECT_FALSE(Counts(forged, cast.note_a, kHash1));
  }
}

TEST(RejectionsTest, RecordedOnce) {
  Cast cast;
  Doc doc = cast.Manifest();
  // A rejection nobody may make holds no place: the owner's goes over it, and then holds it.
  ASSERT_TRUE(
      RejectBy(doc, cast.note_a, kHash1, cast.writer.id, "x", 4000, cast.writer.priv()).value());
  EXPECT_FALSE(Counts(doc, cast.note_a, kHash1));
  EXPECT_TRUE(
      RejectBy(doc, cast.note_a, kHash1, cast.owner.id, "y", 4100, cast.owner.priv()).value());
  EXPECT_TRUE(Counts(doc, cast.note_a, kHash1));
  // Counted before the refused attempt: answering false must also leave the history without a new
  // change.
  size_t changes = doc.ChangeMetadata().size();
  EXPECT_FALSE(
      RejectBy(doc, cast.note_a, kHash1, cast.admin.id, "z", 4200, cast.admin.priv()).value());
  EXPECT_EQ(doc.ChangeMetadata().size(), changes);
  EXPECT_EQ(RawRejections(doc).at(cast.note_a).at(kHash1).by, cast.owner.id);
  // Another chunk of the same note is its own record.
  EXPECT_TRUE(
      RejectBy(doc, cast.note_a, kHash2, cast.owner.id, "y", 4100, cast.owner.priv()).value());
  EXPECT_EQ(Rejections(doc).at(cast.note_a).size(), 2u);

  Doc bare = Doc::New();
  EXPECT_EQ(
      RejectBy(bare, cast.note_a, kHash1, cast.owner.id, "x", 1, cast.owner.priv()).error().Text(),
      "notedoc: this device does not know the scope's founder yet");
  EXPECT_TRUE(RawRejections(bare).empty());
}

TEST(RejectionsTest, ConcurrentRejectionsOfOneChunk) {
  Cast cast;
  Doc base = cast.Manifest();
  std::vector<Doc> merged = Concurrently(
      base,
      [&](Doc& d) {
        (void)RejectBy(d, cast.note_a, kHash1, cast.admin.id, "a", 4000, cast.admin.priv());
      },
      [&](Doc& d) {
        (void)RejectBy(d, cast.note_a, kHash1, cast.owner.id, "b", 4100, cast.owner.priv());
      });
  ASSERT_EQ(merged.size(), 6u);
  // Each merge order is its own pair of histories; within one, every copy reports the same
  // rejection whole: its own time, reason and signature.
  for (size_t i = 0; i < merged.size(); ++i) {
    // Copies come in groups of three per merge order, and i - i % 3 is the first of the group: for
    // i = 4 it gives 3, for i = 2 it gives 0.
    Rejection first = RawRejections(merged[i - i % 3]).at(cast.note_a).at(kHash1);
    EXPECT_TRUE(first.by == cast.admin.id || first.by == cast.owner.id);
    EXPECT_EQ(first.why, first.by == cast.admin.id ? "a" : "b");
    EXPECT_EQ(RawRejections(merged[i]).at(cast.note_a).at(kHash1), first);
    EXPECT_EQ(Rejections(merged[i]).at(cast.note_a).at(kHash1), first);
  }
}

}  // namespace
}  // namespace tavry::notedoc
