// Bases of a note's present state: written here, taken up again from the store, and a local
// snapshot that already holds an arriving cut turned into that cut.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/log.h"
#include "vsync/docstore/cut_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/ids/frontier.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

// Refuses every base and allows every change.
class RefusesBases final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override { return Verdict::kAllow; }
  std::optional<Verdict> MayAdoptBase(const ChunkKey&, const Attribution&, base::ByteSpan,
                                      base::ByteSpan) const override {
    return Verdict::kRefuse;
  }
};

// Two devices that share a note: `a` wrote "old" and sent it to `b`, then wrote "mine" and
// snapshotted, so that its snapshot holds all that `b` has.
struct Shared {
  Shared() {
    a.keys.Publish(Seq<16>(201), b.key.pub);
    b.keys.Publish(Seq<16>(200), a.key.pub);
    Edit(doc, "old", 1);
    ChunkKey old = a.store->Commit(doc, kA)->front();
    EXPECT_TRUE(b.store->ingest().Ingest(*a.store->ChunkBytes(old), old).ok());
    Edit(doc, "mine", 2);
    EXPECT_TRUE(a.store->Commit(doc, kA).ok());
    EXPECT_TRUE(a.store->snapshots().Snapshot(kA).ok());
  }
  ArrivedCut CutByB() {
    return KeptHistoryCut(
        *b.store->Load(kA), *b.signer.AttributionFor(kA),
        [&](base::ByteSpan m) { return b.signer.Sign(m, kA); }, *b.ring, kA);
  }
  std::vector<uint8_t> PayloadOf(const ArrivedCut& cut) {
    return a.ring->Open(cut.chunk, cut.key)->payload;
  }
  Vault a;
  Vault b{a.ring, 1};
  crdt::Doc doc = crdt::Doc::New();
};

TEST(DocStoreBases, ACutTheLocalSnapshotHoldsRewritesThatSnapshotAsTheCut) {
  Shared s;
  const ArrivedCut cut = s.CutByB();
  ASSERT_TRUE(s.a.store->ingest().Ingest(cut.chunk, cut.key).ok());
  CutState state = s.a.store->snapshots().CutStateOf(kA);
  EXPECT_TRUE(state.cut);
  EXPECT_EQ(state.hash, cut.key.hash);
  auto slot = s.a.store->snapshots().ReadSnapshotCut(kA);
  ASSERT_TRUE(slot.ok());
  EXPECT_TRUE(slot->record.cut);
  EXPECT_NE(slot->hash, cut.key.hash);  // this device's own record, not the sender's copy
  EXPECT_EQ(Dump(*s.a.store->Load(kA)), "mine=2;old=1;");
  EXPECT_EQ(s.a.store->cuts().TakeUpCuts().count(kA), 1u);
  // The same cut again is taken up already, also after a new start.
  s.a.Open();
  s.a.store->cuts().ResumeCuts();
  EXPECT_EQ(s.a.store->cuts().TakeUpCuts().count(kA), 1u);
  ASSERT_TRUE(s.a.store->cuts().AdoptBase(cut.key, s.PayloadOf(cut)).ok());
  EXPECT_TRUE(s.a.store->cuts().TakeUpCuts().empty());
  EXPECT_EQ(Dump(*s.a.store->Load(kA)), "mine=2;old=1;");
}

TEST(DocStoreBases, ASnapshotReplacedWhileRewrittenUnderACutLeavesTheNoteUncut) {
  Shared s;
  const ArrivedCut cut = s.CutByB();
  s.a.store->cuts().cut_step_for_testing = [&](std::string_view at) {
    if (at != "rewriting") return;
    auto slot = s.a.blobs->GetSnapshot(kA);
    ASSERT_TRUE(slot.ok());
    ASSERT_TRUE(s.a.blobs->PutSnapshot(kA, *slot).ok());
  };
  auto got = s.a.store->cuts().AdoptBase(cut.key, s.PayloadOf(cut));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrSnapshotReplaced)) << got.error().Text();
  EXPECT_EQ(got.error().Text(),
            "vsync: the note's snapshot was replaced while it was being rewritten");
  EXPECT_FALSE(s.a.store->snapshots().SnapshotIsCut(kA));
  EXPECT_FALSE(s.a.store->snapshots().CutStateOf(kA).cut);
  EXPECT_TRUE(s.a.store->cuts().TakeUpCuts().empty());
  EXPECT_EQ(Dump(*s.a.store->Load(kA)), "mine=2;old=1;");
}

TEST(DocStoreBases, AScopeBaseIsStoredBesideTheSnapshotAndReadoptedOnlyOnAVerdict) {
  Shared s;
  const std::vector<uint8_t> slot_before = *s.a.blobs->GetSnapshot(kA);
  const uint64_t rev = s.a.store->Revision(kA);
  auto based = s.a.store->cuts().ScopeBase(kA);
  ASSERT_TRUE(based.ok()) << based.error().Text();
  EXPECT_GT(s.a.store->Revision(kA), rev);
  EXPECT_EQ(*s.a.blobs->GetSnapshot(kA), slot_before);
  EXPECT_EQ(ParseFrontier(FormatFrontier(based->heads)), *s.a.store->HeadsOf(kA));
  const std::vector<ChunkKey> one = {ChunkKey{kA, based->hash}};
  EXPECT_EQ(*s.a.store->history().HeldBases(kA), one);
  EXPECT_TRUE(s.a.store->history().HoldsBase(kA));

  // On the device it reaches, the base stored is taken up again on a verdict that allows it.
  ChunkKey key{kA, based->hash};
  ASSERT_TRUE(s.b.store->ingest().Ingest(*s.a.store->ChunkBytes(key), key).ok());
  EXPECT_EQ(*s.b.store->cuts().ReadoptBases(kA), 1);

  // A device whose note starts from that base holds no change of it: its own base is built from
  // the snapshot, since the change log alone would start the scope from nothing.
  std::vector<std::string> logged;
  base::SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
  Vault d{s.a.ring, 3};
  d.keys.Publish(Seq<16>(200), s.a.key.pub);
  ASSERT_TRUE(d.store->ingest().Ingest(*s.a.store->ChunkBytes(key), key).ok());
  EXPECT_EQ(Dump(*d.store->Load(kA)), "mine=2;old=1;");
  auto again = d.store->cuts().ScopeBase(kA);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ(again->heads, based->heads);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.back().find("'s base is built from how this device reads it: the change log "
                               "alone has no \"mine\""),
            std::string::npos)
      << logged.back();

  // A reader's base (the authority refuses it) is set aside instead, never adopted.
  base::SetLogSink([](std::string_view) {});
  Vault c{s.a.ring, 2};
  c.keys.Publish(Seq<16>(200), s.a.key.pub);
  ASSERT_TRUE(c.blobs->Put(key, *s.a.store->ChunkBytes(key)).ok());
  RefusesBases refuses;
  c.store->ingest().SetAuthorizer(&refuses);
  EXPECT_EQ(*c.store->cuts().ReadoptBases(kA), 0);
  EXPECT_FALSE(c.blobs->HasSnapshot(kA));
  EXPECT_TRUE(c.store->history().HeldBases(kA)->empty());
  EXPECT_FALSE(c.disk->ReadDir(kSalvage + "/" + NoteHex(kA) + "/refused-base")->empty());
}

}  // namespace
}  // namespace tavry::vsync
