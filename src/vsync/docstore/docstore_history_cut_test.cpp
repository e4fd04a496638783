// Cutting a note's history on this device, and what comes back from behind a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "notedoc/note.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using testing::Vault;

const NoteID kN = testing::Seq<16>(0x44);
const std::string kAside = "/v/.tavry/salvage/cut";

// A note written in three commits ("one", "two", "three" lines); the doc as committed.
crdt::Doc WriteNote(Vault& v, bool canvas = false) {
  // The first line comes with notedoc::New and is committed as "create"; each later line is
  // appended at the body's end and committed alone, so the store ends up with three chunks. The
  // root "canvas" map is what makes a cut keep the existing head instead of reminting it.
  crdt::Doc doc = *notedoc::New(crdt::NewActorId(), "one\n", "n.md", "");
  if (canvas) (void)doc.PutObject(crdt::kRootObjId, "canvas", crdt::ObjType::kMap);
  doc.Commit("create", 1000);
  EXPECT_TRUE(v.store->Commit(doc, kN).ok());
  for (const char* line : {"two\n", "three\n"}) {
    crdt::ObjId body = *notedoc::BodyObj(doc);
    EXPECT_TRUE(doc.SpliceText(body, doc.Length(body), 0, line).ok());
    doc.Commit("edit", 2000);
    EXPECT_TRUE(v.store->Commit(doc, kN).ok());
  }
  return doc;
}

// An error comes back as text in angle brackets, so a failed load shows its reason in the
// comparison instead of ending the test.
std::string BodyOf(Vault& v) {
  auto doc = v.store->Load(kN);
  if (!doc.ok()) return "<" + doc.error().Text() + ">";
  auto body = notedoc::Body(*doc);
  return body.ok() ? *body : "<" + body.error().Text() + ">";
}

// Serves as CutHistory's check callback. It commits a change of its own on top of the note, so the
// base must also hold "four".
base::Result<void> AddLine(crdt::Doc& doc) {
  crdt::ObjId body = *notedoc::BodyObj(doc);
  TAVRY_RETURN_IF_ERROR(doc.SpliceText(body, doc.Length(body), 0, "four\n"));
  doc.Commit("check", 3000);
  return base::Ok();
}

TEST(HistoryCut, CutsEveryKindOfNoteBehindABaseOfItsPresentState) {
  struct Case {
    const char* name;
    bool canvas, deleted, check;
  };
  for (const Case& c :
       {Case{"canvas", true, false, false}, Case{"remint", false, false, false},
        Case{"deleted", false, true, false}, Case{"canvas, check", true, false, true},
        Case{"remint, check", false, false, true}}) {
    SCOPED_TRACE(c.name);
    Vault v;
    crdt::Doc doc = WriteNote(v, c.canvas);
    if (c.deleted) {
      notedoc::Tombstone(doc, 777);
      ASSERT_TRUE(v.store->Commit(doc, kN).ok());
    }
    // Cutting does not touch this local doc, so these stay the heads from before the cut.
    const std::vector<crdt::ChangeHash> before = doc.Heads();
    const size_t stored = v.store->ChunkKeysOf(kN)->size();
    auto cut = v.store->cuts().CutHistory(kN, kAside, c.check ? AddLine : nullptr);
    ASSERT_TRUE(cut.ok()) << cut.error().Text();
    const std::string want = c.check ? "one\ntwo\nthree\nfour\n" : "one\ntwo\nthree\n";
    EXPECT_EQ(BodyOf(v), want);
    EXPECT_TRUE(v.store->snapshots().SnapshotIsCut(kN));
    EXPECT_EQ(v.store->cuts().CutBase(kN), cut->base);
    EXPECT_GT(v.store->cuts().SnapshotWeight(kN), 0);
    auto snap = v.store->snapshots().ReadSnapshotCut(kN);
    ASSERT_TRUE(snap.ok());
    // One hash names the cut throughout: the snapshot record, the base's chunk key and the answer
    // of CutBase.
    EXPECT_EQ(snap->hash, cut->base);
    std::vector<ChunkKey> now = *v.store->ChunkKeysOf(kN);
    EXPECT_NE(std::find(now.begin(), now.end(), ChunkKey{kN, cut->base}), now.end());
    EXPECT_EQ(ToHashes(v.store->Load(kN)->Heads()), cut->heads);
    std::set<Hash32> gone = *v.store->let_go().LetGone(kN);
    // A plain canvas cut keeps the chunks of its heads: of three stored, with one head, two are
    // let go. With a check, the base stands for the check's change instead, so the old head goes
    // too and all three are let go, as in a remint.
    EXPECT_EQ(gone.size(), c.canvas && !c.check ? stored - before.size() : stored);
    if (c.deleted) {
      EXPECT_EQ(notedoc::DeletedAt(*v.store->Load(kN)), 777);
    }
    for (const crdt::ChangeMeta& m : snap->record.metas) {
      EXPECT_EQ(m.message, "history cut here");
      if (!c.canvas) {
        EXPECT_FALSE(m.deps.empty());  // hangs from the heads the cut was made at
      } else if (std::find(before.begin(), before.end(), m.hash) != before.end()) {
        // The kept head was written on top of "two", but the record lists it without deps, since
        // its parents have left the store.
        EXPECT_TRUE(m.deps.empty());
      } else {
        EXPECT_EQ(m.deps, before);  // the check's change, written on the heads before
      }
    }
    if (c.canvas) {
      // Not reminted: the base stands for the cut-heads, whose chunks stay.
      EXPECT_EQ(snap->record.metas.size(), 1u);
      EXPECT_EQ(ToHash32(snap->record.metas[0].hash), cut->heads[0]);
    } else {
      // A reminted base is a new change, so the heads differ even though the text is the same.
      EXPECT_NE(cut->heads, ToHashes(before));
    }
    EXPECT_EQ(v.store->cuts().HistoryBehindCut(kN), 0);
    EXPECT_EQ(*v.store->cuts().LetGoBehindOwnCut(kAside, kN), 0);
    // The cut outlasts a new start.
    v.Open();
    EXPECT_EQ(BodyOf(v), want);
  }
}

TEST(HistoryCut, WhatComesBackFromBehindTheCutIsCountedAndLetGo) {
  Vault v;
  WriteNote(v, true);
  const std::vector<ChunkKey> old = *v.store->ChunkKeysOf(kN);
  std::map<ChunkKey, std::vector<uint8_t>> bytes;
  // The bytes are copied before the cut, which takes these chunks out of the store.
  for (const ChunkKey& k : old) bytes[k] = *v.store->ChunkBytes(k);
  auto cut = v.store->cuts().CutHistory(kN, kAside, AddLine);
  ASSERT_TRUE(cut.ok()) << cut.error().Text();
  EXPECT_EQ(v.store->cuts().HistoryBehindCut(kN), 0);
  // A device that had not seen the cut sends the note's past again.
  for (const auto& [k, b] : bytes) ASSERT_TRUE(v.blobs->Put(k, b).ok());
  // Put goes to the blobs directly, past DocStore, so the graph in memory is dropped and has to be
  // filled again with the returned chunks.
  v.store->ForgetGraph(kN);
  // All three old chunks count, the former head included, because the base stands for the check's
  // change. The body still reads from the base alone.
  EXPECT_EQ(v.store->cuts().HistoryBehindCut(kN), int(old.size()));
  EXPECT_EQ(BodyOf(v), "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(*v.store->cuts().LetGoBehindOwnCut(kAside + "2", kN), int(old.size()));
  EXPECT_EQ(v.store->cuts().HistoryBehindCut(kN), 0);
  const ChunkKey base{kN, cut->base};
  EXPECT_EQ(*v.store->ChunkKeysOf(kN), std::vector<ChunkKey>{base});
}

TEST(HistoryCut, RefusesWhatItMayNotCutAndChangesNothing) {
  Vault v;
  WriteNote(v);
  const std::vector<ChunkKey> keys = *v.store->ChunkKeysOf(kN);
  // Three refusals: a reserved note id, an id nothing was ever written to, and a check that
  // returns an error, which must reach the caller with its text unchanged. The lines after them
  // prove that no chunk moved and no cut was recorded.
  auto reserved = v.store->cuts().CutHistory(kFolderRegistryID, kAside, nullptr);
  ASSERT_FALSE(reserved.ok());
  EXPECT_TRUE(base::Is(reserved.error(), ErrNotMine));
  auto empty = v.store->cuts().CutHistory(testing::Seq<16>(0x45), kAside, nullptr);
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().Text().find("has no history to cut"), std::string::npos);
  auto refused = v.store->cuts().CutHistory(
      kN, kAside, [](crdt::Doc&) { return base::Error::New("no, thanks"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "no, thanks");
  EXPECT_EQ(*v.store->ChunkKeysOf(kN), keys);
  EXPECT_FALSE(v.store->snapshots().SnapshotIsCut(kN));
  EXPECT_FALSE(v.store->cuts().CutBase(kN).has_value());
}

TEST(HistoryCut, ADiskFailingAnyStepLeavesTheNoteAsItWas) {
  // Each round takes a new vault and fails one step later than the round before. The loop ends at
  // the first cut that succeeds, which means the failing step lay beyond the cut's last one; the
  // bound of 200 stops a cut that never succeeds.
  for (int64_t step = 1;; ++step) {
    SCOPED_TRACE(step);
    Vault v;
    WriteNote(v);
    // Set only after WriteNote, so that the failure hits the cut and not the setup.
    v.disk->FailStep(step);
    auto cut = v.store->cuts().CutHistory(kN, kAside, nullptr);
    v.disk->FailStep(0);
    // Holds whether or not the cut took effect, since the base carries the same text as the
    // history it replaces.
    EXPECT_EQ(BodyOf(v), "one\ntwo\nthree\n");
    if (cut.ok()) {
      EXPECT_GT(step, 5);  // every writing step of the cut was made to fail once
      break;
    }
    // Either the cut stands (its let-go record failed) or the note is as it was.
    if (!v.store->snapshots().SnapshotIsCut(kN)) {
      // With no cut in place, the chunks of all three commits must still be there.
      EXPECT_EQ(v.store->ChunkKeysOf(kN)->size(), 3u);
    }
    ASSERT_LT(step, 200);
  }
}

}  // namespace
}  // namespace tavry::vsync
