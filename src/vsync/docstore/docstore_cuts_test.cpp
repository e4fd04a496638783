// Taking up history cuts that other devices made, as their base chunks arrive through ingest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "base/crypto.h"
#include "base/log.h"
#include "vsync/docstore/child_test_util.h"
#include "vsync/docstore/cut_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

using Arrived = ArrivedCut;

// The cut device `by` makes of its copy `doc` of the note: a fresh document holding `content`.
Arrived CutOf(Vault& by, const crdt::Doc& doc, const std::map<std::string, int64_t>& content,
              int64_t time = 1000) {
  crdt::Doc fresh = crdt::Doc::New();
  for (const auto& [k, v] : content) Edit(fresh, k, v, time);
  return CutChunk(
      doc, std::move(fresh), *by.signer.AttributionFor(kA),
      [&](base::ByteSpan m) { return by.signer.Sign(m, kA); }, *by.ring, kA);
}

// Hands every stored chunk of the note from one device to the other.
void Send(Vault& from, Vault& to) {
  std::vector<ChunkKey> keys = *from.store->ChunkKeysOf(kA);
  for (const ChunkKey& k : keys) {
    ASSERT_TRUE(to.store->ingest().Ingest(*from.store->ChunkBytes(k), k).ok());
  }
}

std::string DumpSaved(const std::vector<uint8_t>& saved) {
  auto doc = crdt::Doc::Load(saved);
  return doc.ok() ? Dump(*doc) : "<" + doc.error().Text() + ">";
}

// Two devices that share a note: `a` wrote "old" and sent it, then wrote "mine" and has not.
struct Shared {
  Shared() {
    a.keys.Publish(Seq<16>(201), b.key.pub);
    b.keys.Publish(Seq<16>(200), a.key.pub);
    Edit(doc, "old", 1);
    EXPECT_TRUE(a.store->Commit(doc, kA).ok());
    Send(a, b);
    Edit(doc, "mine", 2);
    EXPECT_TRUE(a.store->Commit(doc, kA).ok());
  }
  Vault a;
  Vault b{a.ring, 1};
  crdt::Doc doc = crdt::Doc::New();
};

TEST(DocStoreCuts, ACutArrivingThroughIngestIsTakenUpWithWhatThisDeviceWroteBehindIt) {
  Shared s;
  Arrived cut = CutOf(s.b, *s.b.store->Load(kA), {{"old", 1}, {"cut", 3}});
  ASSERT_TRUE(s.a.store->ingest().Ingest(cut.chunk, cut.key).ok());

  EXPECT_TRUE(s.a.store->snapshots().SnapshotIsCut(kA));
  EXPECT_EQ(Dump(*s.a.store->Load(kA)), "cut=3;old=1;");
  // The history behind the cut left the store for the salvage folder; the base stays.
  EXPECT_EQ(*s.a.store->ChunkKeysOf(kA), std::vector<ChunkKey>{cut.key});
  EXPECT_EQ(s.a.store->let_go().LetGone(kA)->size(), 2u);
  EXPECT_FALSE(s.a.disk->ReadDir(kSalvage + "/" + NoteHex(kA))->empty());
  TakenUpCuts taken = s.a.store->cuts().TakeUpCuts();
  ASSERT_EQ(taken.size(), 1u);
  ASSERT_TRUE(taken[kA].has_value());
  EXPECT_EQ(DumpSaved(taken[kA]->had), "mine=2;old=1;");
  EXPECT_EQ(DumpSaved(taken[kA]->base), "old=1;");
  EXPECT_TRUE(s.a.store->cuts().TakeUpCuts().empty());
  // What is owed outlasts a new key ring and a new start.
  KeyringPtr fresh = OwnerRing(Key(9)).ring;
  ASSERT_TRUE(s.a.store->ring().ReEncrypt(*fresh).ok());
  s.a.ring = fresh;
  s.a.Open();
  s.a.store->cuts().ResumeCuts();
  EXPECT_EQ(s.a.store->cuts().TakeUpCuts(), taken);

  // The same cut once more is taken up already; a change from behind it stays out.
  auto opened = s.a.store->history().OpenChunk(cut.key);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(s.a.store->cuts().AdoptBase(cut.key, opened->payload).ok());
  EXPECT_TRUE(s.a.store->cuts().TakeUpCuts().empty());
  crdt::Doc late = s.doc.ForkWithActorId(crdt::NewActorId());
  Edit(late, "late", 4);
  ASSERT_TRUE(s.a.store->Commit(late, kA).ok());
  EXPECT_EQ(Dump(*s.a.store->Load(kA)), "cut=3;old=1;");

  // A device with nothing of its own behind the cut takes it up with nothing to put back.
  ASSERT_TRUE(s.b.store->ingest().Ingest(cut.chunk, cut.key).ok());
  taken = s.b.store->cuts().TakeUpCuts();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(taken[kA].has_value());
  EXPECT_EQ(Dump(*s.b.store->Load(kA)), "cut=3;old=1;");
}

TEST(DocStoreCuts, WritingACutKeepsIsNotPutBackAgain) {
  // A cut that keeps its history (a whiteboard's) stands for the changes themselves: what was
  // written on top of them stays in the note.
  Shared s;
  Arrived cut = KeptHistoryCut(
      *s.b.store->Load(kA), *s.b.signer.AttributionFor(kA),
      [&](base::ByteSpan m) { return s.b.signer.Sign(m, kA); }, *s.b.ring, kA);
  ASSERT_TRUE(s.a.store->ingest().Ingest(cut.chunk, cut.key).ok());
  EXPECT_TRUE(s.a.store->snapshots().SnapshotIsCut(kA));
  EXPECT_EQ(Dump(*s.a.store->Load(kA)), "mine=2;old=1;");
  TakenUpCuts taken = s.a.store->cuts().TakeUpCuts();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(taken[kA].has_value());
}

// Answers `verdict` on every base and allows every change.
class BaseVerdict final : public Authorizer {
 public:
  explicit BaseVerdict(Verdict v) : v_(v) {}
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override { return Verdict::kAllow; }
  std::optional<Verdict> MayAdoptBase(const ChunkKey&, const Attribution&, base::ByteSpan,
                                      base::ByteSpan) const override {
    return v_;
  }

 private:
  Verdict v_;
};

TEST(DocStoreCuts, ACutNoVerdictAllowsIsNeverTakenUp) {
  for (Verdict v : {Verdict::kHold, Verdict(7), Verdict::kRefuse}) {
    SCOPED_TRACE(int(v));
    Shared s;
    BaseVerdict authority(v);
    s.a.store->ingest().SetAuthorizer(&authority);
    Arrived cut = CutOf(s.b, *s.b.store->Load(kA), {{"cut", 3}});
    auto got = s.a.store->ingest().Ingest(cut.chunk, cut.key);
    EXPECT_EQ(got.ok(), v != Verdict::kRefuse);
    EXPECT_EQ(s.a.store->ingest().HeldChunks().size(), v == Verdict::kRefuse ? 0u : 1u);
    EXPECT_FALSE(s.a.store->snapshots().SnapshotIsCut(kA));
    EXPECT_EQ(Dump(*s.a.store->Load(kA)), "mine=2;old=1;");
    EXPECT_EQ(s.a.store->ChunkKeysOf(kA)->size(), 2u);
    EXPECT_TRUE(s.a.store->cuts().TakeUpCuts().empty());
  }
}

TEST(DocStoreCuts, CutsMadeApartAreSettledByTheLowerRecordHashWhateverTheirTimes) {
  Shared s;
  Vault c{s.a.ring, 2};
  c.keys.Publish(Seq<16>(200), s.a.key.pub);
  Send(s.a, c);
  // The cut with the higher record hash carries the later time, so a time that decided would
  // pick the other one.
  Arrived early, late;
  for (int i = 0; i < 64; ++i) {
    early = CutOf(s.b, *s.b.store->Load(kA), {{"by", 1}}, 1000);
    late = CutOf(c, *c.store->Load(kA), {{"by", 2}}, 900000);
    if (late.key.hash > early.key.hash) break;
  }
  ASSERT_GT(late.key.hash, early.key.hash);
  for (bool late_first : {false, true}) {
    SCOPED_TRACE(late_first);
    Vault r{s.a.ring, 3};
    for (uint8_t d : {0, 1, 2})
      r.keys.Publish(Seq<16>(200 + d), (d == 0 ? s.a : d == 1 ? s.b : c).key.pub);
    Send(s.a, r);
    for (const Arrived* cut :
         late_first ? std::vector{&late, &early} : std::vector{&early, &late}) {
      ASSERT_TRUE(r.store->ingest().Ingest(cut->chunk, cut->key).ok());
    }
    EXPECT_EQ(Dump(*r.store->Load(kA)), "by=1;");
    EXPECT_EQ(r.store->snapshots().CutStateOf(kA).hash, early.key.hash);
  }
}

// A store of `v`'s device on the real disk under `dir`.
struct OnDisk {
  OnDisk(Vault& v, const std::string& dir)
      : blobs(dir + "/sync", OsFs()), store(blobs, OsFs(), *v.ring, &v.signer, &v.keys) {
    store.SetSalvage([dir](const NoteID& n) { return dir + "/salvage/" + NoteHex(n); });
  }
  FSBlobStore blobs;
  DocStore store;
};

TEST(DocStoreCuts, AProcessKilledWhileTakingUpACutTakesItUpAtTheNextStartWithNothingLost) {
  base::SetLogSink([](std::string_view) {});
  for (const char* step : {"arriving", "stored", "kept", "slot", "let go"}) {
    SCOPED_TRACE(step);
    char tmpl[] = "/tmp/vsync-cut-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Vault a, b{a.ring, 1};
    a.keys.Publish(Seq<16>(201), b.key.pub);
    b.keys.Publish(Seq<16>(200), a.key.pub);
    Arrived cut;
    {
      OnDisk disk(a, dir);
      crdt::Doc doc = crdt::Doc::New();
      Edit(doc, "old", 1);
      ChunkKey old = disk.store.Commit(doc, kA)->front();
      ASSERT_TRUE(b.store->ingest().Ingest(*disk.store.ChunkBytes(old), old).ok());
      Edit(doc, "mine", 2);
      ASSERT_TRUE(disk.store.Commit(doc, kA).ok());
      ASSERT_TRUE(disk.store.Flush(kA).ok());
      cut = CutOf(b, *b.store->Load(kA), {{"old", 1}, {"cut", 3}});
    }
    KilledChild child([&](int out) {
      OnDisk disk(a, dir);
      disk.store.cuts().cut_step_for_testing = [&](std::string_view at) {
        if (at != step) return;
        if (write(out, "x", 1) != 1) _exit(3);
        pause();
      };
      (void)disk.store.ingest().Ingest(cut.chunk, cut.key);
      _exit(4);  // the step never came
    });
    char got = 0;
    ASSERT_EQ(read(child.in(), &got, 1), 1);
    ASSERT_TRUE(child.Kill());

    OnDisk disk(a, dir);
    disk.store.cuts().ResumeCuts();
    if (std::string_view(step) == "arriving") {
      // The base never reached the store: the note is as it was, and the base is taken when it
      // comes again.
      EXPECT_EQ(Dump(*disk.store.Load(kA)), "mine=2;old=1;");
      ASSERT_TRUE(disk.store.ingest().Ingest(cut.chunk, cut.key).ok());
    }
    EXPECT_EQ(Dump(*disk.store.Load(kA)), "cut=3;old=1;");
    EXPECT_EQ(*disk.store.ChunkKeysOf(kA), std::vector<ChunkKey>{cut.key});
    TakenUpCuts taken = disk.store.cuts().TakeUpCuts();
    ASSERT_TRUE(taken[kA].has_value());
    EXPECT_EQ(DumpSaved(taken[kA]->had), "mine=2;old=1;");
    EXPECT_EQ(DumpSaved(taken[kA]->base), "old=1;");
    // Until it is put back, every start offers it again.
    {
      OnDisk again(a, dir);
      again.store.cuts().ResumeCuts();
      EXPECT_EQ(again.store.cuts().TakeUpCuts(), taken);
      again.store.cuts().RestoredAfterCut(taken[kA], kA);
    }
    OnDisk after(a, dir);
    after.store.cuts().ResumeCuts();
    EXPECT_TRUE(after.store.cuts().TakeUpCuts().empty());
    ASSERT_TRUE(OsFs().RemoveAll(dir).ok());
  }
}

}  // namespace
}  // namespace tavry::vsync
