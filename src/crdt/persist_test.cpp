// Commit, save and load, tested through what a reader of the document sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "absl/strings/escaping.h"
#include "base/sanitizer.h"
#include "base/sha256.h"
#include "crdt/columnar/doc_ops.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/doc_test_util.h"
#include "crdt/dump_test_util.h"
#include "crdt/encoding/leb128.h"
#include "crdt/encoding/rle.h"
#include "crdt/errors.h"
#include "crdt/hostile_inputs_test_util.h"
#include "crdt/random_edits_test_util.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"
#include "crdt/storage/chunks_test_util.h"
#include "crdt/storage/document_chunk.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(Bytes(16, b)); }

// A document with every kind of object and value.
Doc Sample() {
  Doc doc = Doc::NewWithActorId(Actor(1));
  doc.Put(kRootObjId, "title", NewStr("Groceries"));
  doc.Put(kRootObjId, "", NewStr("the empty key"));
  doc.Put(kRootObjId, "count", types::NewCounter(3));
  EXPECT_TRUE(doc.Increment(kRootObjId, "count", 4).ok());
  ObjId body = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  EXPECT_TRUE(doc.SpliceText(body, 0, 0, "milk, eggs 😀").ok());
  EXPECT_TRUE(doc.SpliceText(body, 4, 2, "").ok());
  ObjId list = doc.PutObject(kRootObjId, "list", ObjType::kList).value();
  EXPECT_TRUE(doc.Insert(list, 0, NewInt(-5)).ok());
  EXPECT_TRUE(doc.Insert(list, 1, types::NewFloat64(1.5)).ok());
  ObjId inner = doc.InsertObject(list, 2, ObjType::kMap).value();
  doc.Put(inner, "bytes", NewBytes(Bytes{1, 2, 3}));
  doc.Put(inner, "flag", NewBool(true));
  return doc;
}

// Every change body the document holds, parsed, decoded and encoded again, gives its bytes.
void ExpectBodiesSurviveParseDecodeAndEncode(const Doc& doc) {
  for (const opset::ChangeRecord& r : DocTestPeer::Records(doc)) {
    const Bytes& original = DocTestPeer::Body(doc, r.hash);
    auto parsed = storage::ParseChangeChunk(original, r.hash);
    ASSERT_TRUE(parsed.ok());
    auto ops = columnar::DecodeChangeOps(parsed->op_columns);
    ASSERT_TRUE(ops.ok()) << ops.error().Text();
    Bytes again = storage::AppendChangeChunkData(
        parsed->deps, parsed->actor, parsed->seq, parsed->start_op, parsed->timestamp,
        parsed->message, parsed->other_actors, columnar::EncodeChangeOps(*ops));
    EXPECT_EQ(again, original);
  }
}

TEST(Commit, RecordsTheChangeAndNamesItByItsHash) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  doc.Commit("nothing", 5);
  EXPECT_TRUE(doc.Heads().empty());
  EXPECT_EQ(DocTestPeer::Seq(doc), 1u);

  doc.Put(kRootObjId, "a", NewInt(1));
  doc.Put(kRootObjId, "b", NewInt(2));
  doc.Commit("m", 77);
  ASSERT_EQ(DocTestPeer::Records(doc).size(), 1u);
  const opset::ChangeRecord r = DocTestPeer::Records(doc)[0];
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.max_op, 2u);
  EXPECT_EQ(r.time, 77);
  EXPECT_EQ(r.message, "m");
  EXPECT_TRUE(r.dep_hashes.empty());
  EXPECT_EQ(doc.Heads(), std::vector<ChangeHash>{r.hash});

  const Bytes& body = DocTestPeer::Body(doc, r.hash);
  Bytes hashed{0x01};
  encoding::AppendULEB128(hashed, body.size());
  hashed.insert(hashed.end(), body.begin(), body.end());
  EXPECT_EQ(base::Sha256Of(hashed), r.hash.bytes);
  auto parsed = storage::ParseChangeChunk(body, r.hash);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->start_op, 1u);

  doc.Put(kRootObjId, "c", NewInt(3));
  doc.Commit("", 78);
  EXPECT_EQ(DocTestPeer::Records(doc)[1].dep_hashes, std::vector<ChangeHash>{r.hash});
  EXPECT_EQ(DocTestPeer::Records(doc)[1].seq, 2u);
}

TEST(Commit, ChangeBodiesSurviveParseDecodeAndEncode) {
  Doc doc = Sample();
  doc.Commit("one", 1);
  ExId body_id = doc.Get(kRootObjId, MapProp("body"))->id;
  ObjId body{OpId{body_id.counter, body_id.actor_idx}};
  ASSERT_TRUE(doc.SpliceText(body, 2, 3, "ab").ok());
  doc.Put(kRootObjId, "title", NewStr("x"));
  doc.Commit("two", 2);
  ExpectBodiesSurviveParseDecodeAndEncode(doc);
}

// The committer keeps its encoders between changes, and indexes changes by hash only when they
// are looked up. Changes of every shape in a row (text, map keys, another actor's objects, a
// rolled back edit, a paste large enough to drop the buffers) must each encode as a fresh
// encoder would, be found, and replay into the same document. `writer` is the committing actor,
// sorted first or last among three, so that the actor numbers in its changes are those of the
// document or none of them are.
void CommitChangesInARow(uint8_t writer) {
  Doc other = Doc::NewWithActorId(Actor(2));
  ObjId theirs = other.PutObject(kRootObjId, "shared", ObjType::kList).value();
  ASSERT_TRUE(other.Insert(theirs, 0, NewInt(1)).ok());
  other.Commit("", 1);
  Doc sample = Sample();
  sample.Commit("sample", 2);
  Doc doc = Doc::NewWithActorId(Actor(writer));
  ASSERT_TRUE(doc.Merge(sample).ok());
  ASSERT_TRUE(doc.Merge(other).ok());
  auto object = [&](const char* key) {
    ExId id = doc.Get(kRootObjId, MapProp(key))->id;
    return ObjId{OpId{id.counter, id.actor_idx}};
  };
  ObjId text = object("body"), shared = object("shared");
  ASSERT_TRUE(doc.Insert(shared, 1, NewStr("after theirs")).ok());
  ASSERT_TRUE(doc.Delete(shared, SeqProp(0)).ok());
  doc.Commit("theirs", 3);
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, "dropped").ok());
  EXPECT_EQ(doc.Rollback(), 7u);
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(doc.SpliceText(text, i, i % 3 == 0 ? 1 : 0, "ab").ok());
    if (i % 4 == 0) doc.Put(kRootObjId, "key " + std::to_string(i), NewInt(i));
    doc.Commit(i % 5 == 0 ? "note" : "", 10 + i);
    // The maps by hash catch up with the changes made since they were last read.
    if (i % 7 == 0) {
      EXPECT_EQ(doc.Changes().size(), DocTestPeer::Records(doc).size());
    }
  }
  ASSERT_TRUE(doc.SpliceText(text, 1, 2, std::string(70000, 'x')).ok());
  doc.Commit("paste", 40);
  ASSERT_TRUE(doc.SpliceText(text, 3, 1, "y").ok());
  doc.Commit("", 41);

  ExpectBodiesSurviveParseDecodeAndEncode(doc);
  Doc replayed = Doc::NewWithActorId(Actor(1));
  ASSERT_TRUE(replayed.ApplyChanges(doc.Changes()).ok());
  EXPECT_EQ(replayed.Heads(), doc.Heads());
  EXPECT_EQ(replayed.Save().value(), doc.Save().value());
}

// A paste of megabytes, and its deletion (an op and a predecessor a character), commit as chains
// of changes, each within what any reader takes in one change under its default budget: a peer
// applying them one at a time as they arrive reads the same text at every step.
TEST(Commit, APasteOfMegabytesIsAChainOfChangesEveryReaderTakes) {
  // A paste past one change's bound takes minutes under the sanitizer; the g++ run makes it.
  if (base::kUnderAddressSanitizer) GTEST_SKIP() << "a megabyte paste is the unsanitized run's";
  Doc doc = Doc::NewWithActorId(Actor(1));
  ObjId text = doc.PutObject(kRootObjId, "t", ObjType::kText).value();
  doc.Commit("", 1);
  std::string pasted;
  for (int i = 0; pasted.size() < 1'200'000; i++) pasted += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, pasted).ok());
  doc.Commit("paste", 2);
  const size_t pasted_at = doc.Changes().size();
  ASSERT_TRUE(doc.SpliceText(text, 0, static_cast<int64_t>(pasted.size()), "").ok());
  doc.Commit("cut", 3);
  const std::vector<Bytes> changes = doc.Changes();
  EXPECT_GE(pasted_at, 1u + 3u);
  EXPECT_GE(changes.size() - pasted_at, 5u);
  EXPECT_EQ(DocTestPeer::Records(doc).back().message, "cut");

  Doc peer = Doc::NewWithActorId(Actor(2));
  ObjId theirs;
  for (size_t i = 0; i < changes.size(); i++) {
    ASSERT_TRUE(peer.ApplyChanges(std::span(&changes[i], 1)).ok()) << i;
    if (i == 0) theirs = ObjAt(peer, "t");
    if (i + 1 == pasted_at) {
      EXPECT_EQ(peer.Text(theirs).value(), pasted);
    }
  }
  EXPECT_EQ(peer.Text(theirs).value(), "");
  EXPECT_EQ(peer.Heads(), doc.Heads());
}

TEST(Commit, ChangesInARowEncodeAsFreshOnes) {
  for (uint8_t writer : {0, 5}) {
    SCOPED_TRACE(writer);
    CommitChangesInARow(writer);
  }
}

TEST(Commit, ResortingTheActorsRenumbersPendingOps) {
  Doc doc = Doc::NewWithActorId(Actor(5));
  doc.Put(kRootObjId, "k", NewInt(1));
  DocTestPeer::AddActorAndSort(doc, Actor(1));
  EXPECT_EQ(DocTestPeer::OwnActor(doc), 1u);
  doc.Commit("", 1);
  auto parsed = storage::ParseChangeChunk(DocTestPeer::Body(doc, doc.Heads()[0]), doc.Heads()[0]);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(Bytes(parsed->actor.begin(), parsed->actor.end()), Actor(5).Bytes());
  EXPECT_TRUE(parsed->other_actors.empty());
  EXPECT_EQ(columnar::DecodeChangeOps(parsed->op_columns)->size(), 1u);
}

TEST(Save, EmptyDocumentAndRepeatedSaves) {
  Doc empty = Doc::NewWithActorId(Actor(9));
  Bytes empty_saved = empty.Save().value();
  auto parsed = storage::ParseChunks(empty_saved);
  ASSERT_TRUE(parsed.ok());
  auto chunk = storage::ParseDocumentChunk((*parsed)[0].raw_data, {});
  ASSERT_TRUE(chunk.ok());
  EXPECT_EQ(chunk->actors.size(), 1u);
  EXPECT_TRUE(chunk->heads.empty() && chunk->change_columns.empty() && chunk->op_columns.empty());

  Doc doc = Sample();
  Bytes first = doc.Save().value();
  EXPECT_EQ(doc.Save().value(), first);
  EXPECT_EQ(DocTestPeer::Records(doc).size(), 1u);
  EXPECT_EQ(DocTestPeer::Records(doc)[0].message, "");
}

TEST(Load, SavedDocumentReadsTheSameAndSavesTheSameBytes) {
  Doc doc = Sample();
  Bytes saved = doc.Save().value();
  auto loaded = Doc::Load(saved);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(Dump(*loaded), Dump(doc));
  EXPECT_NE(Dump(*loaded).find("text(milkeggs 😀)"), std::string::npos);
  EXPECT_EQ(Dump(*loaded).rfind("{:[2@", 0), 0u);  // the empty key survived, sorted first
  EXPECT_EQ(loaded->Heads(), doc.Heads());
  EXPECT_EQ(loaded->Save().value(), saved);
}

TEST(Load, ChangeChunksInOrderWithConflicts) {
  Doc a = Doc::NewWithActorId(Actor(2));
  a.Put(kRootObjId, "k", NewStr("from a"));
  a.Commit("", 1);
  ChangeHash ha = a.Heads()[0];
  Doc b = Doc::NewWithActorId(Actor(1));
  b.Put(kRootObjId, "k", NewStr("from b"));
  b.Commit("", 2);
  ChangeHash hb = b.Heads()[0];
  a.Put(kRootObjId, "later", NewInt(1));
  a.Commit("", 3);
  ChangeHash ha2 = a.Heads()[0];

  Bytes input =
      storage::Concat({WithHeader(storage::ChunkType::kChange, DocTestPeer::Body(a, ha)),
                       WithHeader(storage::ChunkType::kChange, DocTestPeer::Body(b, hb)),
                       WithHeader(storage::ChunkType::kChange, DocTestPeer::Body(a, ha2))});
  auto loaded = Doc::Load(input);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  // Both concurrent values stay; the actor table is in byte order.
  EXPECT_EQ(loaded->GetAll(kRootObjId, MapProp("k")).size(), 2u);
  EXPECT_EQ(loaded->Actors(), (std::vector<ActorId>{Actor(1), Actor(2)}));
  EXPECT_EQ(loaded->Heads(), (std::vector<ChangeHash>{hb, ha2}));
  EXPECT_EQ(DocTestPeer::Records(*loaded).size(), 3u);
  EXPECT_EQ(DocTestPeer::NextOp(*loaded), 3u);

  // The writer is the first change's author; its next change follows its last sequence number.
  EXPECT_EQ(loaded->Actors()[DocTestPeer::OwnActor(*loaded)], Actor(2));
  EXPECT_EQ(DocTestPeer::Seq(*loaded), 3u);

  // Round trip through a document chunk keeps the conflict.
  auto again = Doc::Load(loaded->Save().value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Dump(*again), Dump(*loaded));
}

TEST(Load, ChangesBesideADocumentChunkAreNotApplied) {
  Doc doc = Sample();
  Bytes saved = doc.Save().value();
  doc.Put(kRootObjId, "title", NewStr("changed"));
  doc.Commit("", 9);
  auto loaded = Doc::Load(storage::Concat(
      {saved, WithHeader(storage::ChunkType::kChange, DocTestPeer::Body(doc, doc.Heads()[0]))}));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Get(kRootObjId, MapProp("title"))->value.scalar.Str(), "Groceries");
}

TEST(Load, EditedAfterLoadingKeepsItsWholeHistory) {
  Doc doc = Sample();
  doc.Commit("first", 1);
  doc.Put(kRootObjId, "x", NewInt(1));
  doc.Commit("second", 2);
  auto loaded = Doc::Load(doc.Save().value());
  ASSERT_TRUE(loaded.ok());
  loaded->Put(kRootObjId, "y", NewInt(2));
  loaded->Commit("third", 3);
  EXPECT_EQ(DocTestPeer::Records(*loaded)[0].seq, 3u);  // not a second "seq 1" of the same actor

  Bytes saved = loaded->Save().value();
  auto chunks = storage::ParseChunks(saved);
  auto parsed = storage::ParseDocumentChunk((*chunks)[0].raw_data, {});
  auto rows = columnar::DecodeChangeCols(parsed->change_columns);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].message, "third");
  EXPECT_THAT((*rows)[2].deps, testing::ElementsAre(1u));
  EXPECT_THAT((*rows)[1].deps, testing::ElementsAre(0u));

  loaded->Put(kRootObjId, "z", NewInt(3));
  loaded->Commit("fourth", 4);
  Bytes saved_again = loaded->Save().value();
  auto again = Doc::Load(saved_again);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Save().value(), saved_again);
  chunks = storage::ParseChunks(saved_again);
  parsed = storage::ParseDocumentChunk((*chunks)[0].raw_data, {});
  rows = columnar::DecodeChangeCols(parsed->change_columns);
  ASSERT_TRUE(rows.ok() && rows->size() == 4u);
  EXPECT_THAT((*rows)[3].deps, testing::ElementsAre(2u));
}

TEST(Load, AnActorNumberBeyondTheChangesListIsItsAuthor) {
  std::vector<opset::Op> ops = {{.id = {1, 7},
                                 .key = opset::Key::Map("k"),
                                 .action = opset::Action::kSet,
                                 .value = NewInt(1)}};
  Bytes body = storage::AppendChangeChunkData({}, Actor(3).Bytes(), 1, 1, 0, "", {},
                                              columnar::EncodeChangeOps(ops));
  auto loaded = Doc::Load(WithHeader(storage::ChunkType::kChange, body));
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(loaded->Get(kRootObjId, MapProp("k"))->id.actor, Actor(3));
}

// Map ops made in a session, or come in changes or a merge, are kept compactly once committed;
// those of an edit still open stay as they are, so that a failed edit can take them back.
TEST(Load, CommittedMapOpsAreKeptCompactly) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  ObjId shape = doc.PutObject(kRootObjId, "shape", ObjType::kMap).value();
  for (int i = 0; i < 40; i++) {
    doc.Put(shape, "x", NewInt(i));
    doc.Put(shape, "y", NewInt(-i));
    doc.Commit("", i);
  }
  const opset::OpSet& ops = DocTestPeer::Ops(doc);
  // A few of the latest wait until there are enough to rewrite the shape's records.
  EXPECT_GE(ops.ColdLen(), ops.Len() * 3 / 4);
  const size_t cold = ops.ColdLen();
  doc.Put(shape, "x", NewInt(100));
  doc.Put(shape, "y", NewInt(100));
  EXPECT_LE(ops.ColdLen(), cold);
  doc.Rollback();
  EXPECT_EQ(doc.Get(shape, MapProp("x"))->value.String(), "39");
  EXPECT_EQ(doc.Get(shape, MapProp("y"))->value.String(), "-39");

  Doc applied = Doc::NewWithActorId(Actor(2)), merged = Doc::NewWithActorId(Actor(3));
  ASSERT_TRUE(applied.ApplyChanges(doc.Changes()).ok());
  ASSERT_TRUE(merged.Merge(doc).ok());
  for (const Doc* other : {&applied, &merged}) {
    EXPECT_GE(DocTestPeer::Ops(*other).ColdLen(), ops.Len() * 3 / 4);
    EXPECT_EQ(Dump(*other), Dump(doc));
  }
  EXPECT_EQ(Doc::Load(doc.Save().value())->Save().value(), doc.Save().value());
}

// A loaded document keeps values set again and again compactly; it reads, edits and saves as one
// built from the same changes op by op.
TEST(Load, ValuesSetAgainReadAndSaveAsWhenAppliedOpByOp) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  ObjId shape = doc.PutObject(kRootObjId, "shape", ObjType::kMap).value();
  std::vector<std::vector<ChangeHash>> heads;
  for (int i = 0; i < 6; i++) {
    doc.Put(shape, "x", NewInt(i));
    doc.Put(shape, "s", NewStr(std::string(static_cast<size_t>(i) * 3, 'a')));
    doc.Put(kRootObjId, "f", types::NewFloat64(-0.0 * i));
    doc.Commit("", i);
    heads.push_back(doc.Heads());
  }
  ASSERT_TRUE(doc.Delete(shape, MapProp("s")).ok());
  doc.Commit("", 9);
  Bytes saved = doc.Save().value();
  Bytes changes;
  for (const opset::ChangeRecord& r : DocTestPeer::Records(doc)) {
    Bytes chunk = WithHeader(storage::ChunkType::kChange, DocTestPeer::Body(doc, r.hash));
    changes.insert(changes.end(), chunk.begin(), chunk.end());
  }
  auto from_doc = Doc::LoadWithActorId(saved, Actor(2));
  auto from_changes = Doc::LoadWithActorId(changes, Actor(2));
  ASSERT_TRUE(from_doc.ok()) << from_doc.error().Text();
  ASSERT_TRUE(from_changes.ok()) << from_changes.error().Text();
  EXPECT_EQ(Doc::Load(saved)->Save().value(), saved);
  EXPECT_EQ(from_doc->Save().value(), from_changes->Save().value());
  // Merged (its changes named from its ops first), it gives what the other gives, and its kept
  // values stay as they are.
  const size_t cold = DocTestPeer::Ops(*from_doc).ColdLen();
  EXPECT_GT(cold, 0u);
  Doc merged_doc = Doc::NewWithActorId(Actor(3)), merged_changes = Doc::NewWithActorId(Actor(3));
  ASSERT_TRUE(merged_doc.Merge(*from_doc).ok());
  ASSERT_TRUE(merged_changes.Merge(*from_changes).ok());
  EXPECT_EQ(Dump(merged_doc), Dump(merged_changes));
  EXPECT_EQ(merged_doc.Save().value(), merged_changes.Save().value());
  EXPECT_EQ(DocTestPeer::Ops(*from_doc).ColdLen(), cold);
  for (const std::vector<ChangeHash>& at : heads) {
    for (const char* key : {"x", "s"}) {
      EXPECT_EQ(from_doc->GetAt(shape, MapProp(key), at)->value.String(),
                from_changes->GetAt(shape, MapProp(key), at)->value.String());
    }
    EXPECT_EQ(from_doc->KeysAt(shape, at).value(), from_changes->KeysAt(shape, at).value());
  }
  for (Doc* d : {&*from_doc, &*from_changes}) {
    d->Put(shape, "x", NewInt(99));
    d->Put(shape, "s", NewStr("back"));
    d->Commit("", 50);
  }
  EXPECT_EQ(Dump(*from_doc), Dump(*from_changes));
  EXPECT_EQ(from_doc->Save().value(), from_changes->Save().value());
}

TEST(Load, WithActorIdSortsTheNewWriterIn) {
  Doc doc = Doc::NewWithActorId(Actor(5));
  doc.Put(kRootObjId, "k", NewInt(1));
  Bytes saved = doc.Save().value();
  auto loaded = Doc::LoadWithActorId(saved, Actor(1));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Actors(), (std::vector<ActorId>{Actor(1), Actor(5)}));
  EXPECT_EQ(DocTestPeer::OwnActor(*loaded), 0u);
  EXPECT_EQ(loaded->Get(kRootObjId, MapProp("k"))->id.actor, Actor(5));
  loaded->Put(kRootObjId, "k", NewInt(2));
  loaded->Commit("", 1);
  auto again = Doc::Load(loaded->Save().value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->GetAll(kRootObjId, MapProp("k")).size(), 1u);
  EXPECT_EQ(again->Get(kRootObjId, MapProp("k"))->id.actor, Actor(1));

  auto dup = Doc::LoadWithActorId(saved, Actor(5));
  ASSERT_FALSE(dup.ok());
  EXPECT_TRUE(base::Is(dup.error(), ErrActorAlreadyPresent));
  EXPECT_EQ(dup.error().Text(),
            "crdt: actor already present in the loaded document: " + Actor(5).Hex());
}

TEST(Load, MalformedInputGivesAnErrorAndNoDocument) {
  auto empty = Doc::Load({});
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(base::Is(empty.error(), ErrInvalidDocument));
  EXPECT_EQ(empty.error().Text(), "invalid document: no chunks found in input");

  Bytes saved = Sample().Save().value();
  for (size_t n = 1; n < saved.size(); n++) {
    EXPECT_FALSE(Doc::Load(ByteView(saved).first(n)).ok()) << n;
  }
  // A document chunk whose op columns disagree fails in decoding, not in parsing.
  Doc one = Doc::NewWithActorId(Actor(1));
  one.Put(kRootObjId, "a", NewInt(1));
  one.Put(kRootObjId, "b", NewInt(2));
  std::vector<columnar::RawColumn> ops = {columnar::RawColumn::Owned(columnar::kIdActor, {2, 0}),
                                          columnar::RawColumn::Owned(columnar::kAction, {0x7F, 1})};
  Bytes bad = storage::SaveDocument({Actor(1).Bytes()}, {}, {}, ops);
  auto decoded = Doc::Load(bad);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().Text(),
            "decoding ops: loading op columns: loading action: column length mismatch");
}

// A long note's checksum is checked while its ops are decoded: a damaged byte anywhere fails
// the load on the checksum, as it fails a short note's, not on what decoding made of it.
TEST(Load, ALongNoteWithADamagedByteFailsOnItsChecksum) {
  if (base::kUnderAddressSanitizer) GTEST_SKIP() << "a megabyte note is the unsanitized run's";
  Doc doc = Doc::NewWithActorId(Actor(1));
  ObjId text = doc.PutObject(kRootObjId, "t", ObjType::kText).value();
  std::string long_text;
  for (int i = 0; long_text.size() < 1'100'000; i++) long_text += std::to_string(i) + " ";
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, long_text).ok());
  ASSERT_TRUE(doc.SpliceText(text, 10, 500'000, "").ok());
  doc.Commit("", 1);
  const Bytes saved = doc.Save().value();
  ASSERT_GE(saved.size(), 1'100'000u);
  auto loaded = Doc::Load(saved);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(loaded->Text(ObjAt(*loaded, "t")).value(), long_text.erase(10, 500'000));
  EXPECT_EQ(loaded->Save().value(), saved);
  for (size_t at : {size_t{11}, size_t{40}, saved.size() / 2, saved.size() - 40}) {
    Bytes damaged = saved;
    damaged[at] ^= 0x5A;
    auto got = Doc::Load(damaged);
    ASSERT_FALSE(got.ok()) << at;
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidDocument));
    EXPECT_THAT(got.error().Text(),
                testing::StartsWith("invalid document: parsing chunks: checksum mismatch"))
        << at;
  }
}

// A merge or a peer derives links from the ops it finds, so a successor that names no op would
// make them read the note otherwise than a load: such a chunk is refused as damaged.
TEST(Load, DocumentWhoseSuccessorNamesNoOpIsRefused) {
  const opset::Op op{
      .id = {1, 0}, .key = opset::Key::Map("a"), .value = NewInt(1), .succ = {{5, 0}}};
  Bytes bad =
      storage::SaveDocument({Actor(1).Bytes()}, {}, {}, columnar::EncodeDocOps(std::span(&op, 1)));
  auto got = Doc::Load(bad);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), columnar::ErrUnknownSuccessor));
  EXPECT_EQ(got.error().Text(), "decoding ops: successor 5@0: successor names no op");
}

Bytes FromHex(std::string_view hex) {
  std::string bytes = absl::HexStringToBytes(absl::string_view(hex.data(), hex.size()));
  return Bytes(bytes.begin(), bytes.end());
}

// What the document reads, then what a save and load of it reads: equal, and saving twice gives
// the same bytes.
std::string DumpAfterSaveAndLoad(Doc& doc) {
  Bytes saved = doc.Save().value();
  EXPECT_EQ(saved, doc.Save().value());
  auto again = Doc::Load(saved);
  if (!again.ok()) return "reload failed: " + again.error().Text();
  EXPECT_EQ(again->Save().value(), saved);
  return Dump(*again);
}

// A document chunk and a change chunk of one op written by Actor(1) beside Actor(2), with
// `extra` columns added to the op columns.
std::vector<Bytes> BothFormsOf(opset::Op op, std::vector<columnar::RawColumn> extra) {
  std::vector<ChangeHash> no_heads;
  std::vector<columnar::RawColumn> doc_cols = columnar::EncodeDocOps(std::span(&op, 1));
  std::vector<columnar::RawColumn> change_cols = columnar::EncodeChangeOps(std::span(&op, 1));
  doc_cols.insert(doc_cols.end(), extra.begin(), extra.end());
  change_cols.insert(change_cols.end(), extra.begin(), extra.end());
  Bytes body = storage::AppendChangeChunkData(no_heads, Actor(1).Bytes(), 1, 1, 0, "",
                                              {Actor(2).Bytes()}, change_cols);
  Bytes change;
  storage::AppendHeader(change, storage::ChunkType::kChange, body);
  change.insert(change.end(), body.begin(), body.end());
  return {storage::SaveDocument({Actor(1).Bytes(), Actor(2).Bytes()}, no_heads, {}, doc_cols),
          change};
}

TEST(Load, AnObjectIdWithCounterZeroIsTheRoot) {
  // A set of "k" in object 0@1: an object actor stored without a counter.
  opset::Op op{.id = {1, 0}, .key = opset::Key::Map("k"), .value = NewStr("v")};
  for (const Bytes& input :
       BothFormsOf(op, {columnar::RawColumn::Owned(columnar::kObjActor, {0x7F, 1})})) {
    auto doc = Doc::Load(input);
    ASSERT_TRUE(doc.ok()) << doc.error().Text();
    EXPECT_EQ(doc->Keys(kRootObjId), std::vector<std::string>{"k"});
    std::string before = Dump(*doc);
    EXPECT_EQ(DumpAfterSaveAndLoad(*doc), before);
  }
}

TEST(Load, AnOpIdWithCounterZeroIsRefused) {
  // A change whose ops have no id columns and an object actor without a counter.
  std::vector<Bytes> inputs = {FromHex(
      "856f4a83216346c6011f0001aa010100000101bb0501021503420256025701010101016b0101011676")};
  // The op would make a map whose id is the root's.
  opset::Op op{.id = {0, 0}, .key = opset::Key::Map("m"), .action = opset::Action::kMakeMap};
  for (Bytes& form : BothFormsOf(op, {})) inputs.push_back(std::move(form));
  for (const Bytes& input : inputs) {
    auto got = Doc::Load(input);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), columnar::ErrZeroOpId)) << got.error().Text();
  }
}

// One repeat run of `n` items in a column: the header, then the value `append` writes.
columnar::RawColumn RepeatRun(columnar::ColumnSpec spec, uint64_t n,
                              const std::function<void(Bytes&)>& append) {
  Bytes bytes;
  encoding::AppendSLEB128(bytes, static_cast<int64_t>(n));
  append(bytes);
  return columnar::RawColumn::Owned(spec, std::move(bytes));
}

TEST(Load, ClaimsBeyondTheInputAreRefusedBeforeMemoryIsSpent) {
  std::vector<Bytes> inputs = {
      // 2^20 values under one key in 60 bytes
      FromHex("856f4a83714c4388003201104444444444444444444444444444444400000415062105230542058080c0"
              "0001618080c000008080c000018080c00001"),
      // 4,194,304 ops in 30 bytes
      FromHex("856f4a83ff50a4c200140101010000022105230580808002008080800201"),
  };
  // 60,000 ops sharing one 10 KB map key, which each op would copy: 600 MB from 10 KB.
  const std::string key(10'000, 'k');
  const uint64_t n = 60'000;
  std::vector<columnar::RawColumn> ops = {
      RepeatRun(columnar::kIdActor, n, [](Bytes& b) { encoding::AppendULEB128(b, 0); }),
      RepeatRun(columnar::kIdCtr, n, [](Bytes& b) { encoding::AppendSLEB128(b, 1); }),
      RepeatRun(columnar::kKeyStr, n, [&](Bytes& b) { encoding::AppendStringValue(b, key); }),
      RepeatRun(columnar::kAction, n, [](Bytes& b) { encoding::AppendULEB128(b, 1); })};
  std::vector<ChangeHash> no_heads;
  inputs.push_back(storage::SaveDocument({Actor(1).Bytes()}, no_heads, {}, ops));
  Bytes body = storage::AppendChangeChunkData(no_heads, Actor(1).Bytes(), 1, 1, 0, "", {}, ops);
  storage::AppendHeader(inputs.emplace_back(), storage::ChunkType::kChange, body);
  inputs.back().insert(inputs.back().end(), body.begin(), body.end());
  for (const Bytes& input : inputs) {
    auto got = Doc::Load(input);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), budget::ErrOverBudget)) << got.error().Text();
  }
}

TEST(Load, AHistoryClaimingRowsBeyondTheInputIsDamaged) {
  // 2^22 change rows in 66 bytes: the ops load, the history is refused before room is made.
  auto doc = Doc::Load(
      FromHex("856f4a83fc0d90d100380110444444444444444444444444444444440005010503051305230540050080"
              "808002008080800201808080020180808002018080800200"));
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  ChangeHash elsewhere;
  elsewhere.bytes[0] = 7;
  auto past = doc->KeysAt(kRootObjId, {elsewhere});
  ASSERT_FALSE(past.ok());
  EXPECT_TRUE(base::Is(past.error(), ErrDamagedHistory));
  EXPECT_TRUE(base::Is(past.error(), budget::ErrOverBudget)) << past.error().Text();
}

// A few kilobytes that stand for millions of well-formed ops are refused by the memory they would
// take, before they are read, and the refusal names the budget; a caller may set the budget.
TEST(Load, TheMemoryBudgetRefusesWhatTheBytesOnlyClaim) {
  const Bytes actor = Actor(1).Bytes();
  auto refusedByMemory = [](const base::Result<void>& got, uint64_t budget) {
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), budget::ErrOverBudget)) << got.error().Text();
    EXPECT_THAT(got.error().Text(),
                testing::HasSubstr("memory budget of " + std::to_string(budget) + " bytes"));
  };
  auto loaded = [](base::Result<Doc> doc) -> base::Result<void> {
    if (!doc.ok()) return doc.error();
    return base::Ok();
  };
  const uint64_t fallback = budget::kDefaultMemoryBudget;
  // 2^24 ops in a 16 KB document; 2^22 in a change of 4 KB, compressed or applied.
  Bytes huge_doc = TypedTextDocument(uint64_t{1} << 24, actor);
  EXPECT_LT(huge_doc.size(), 20'000u);
  Bytes huge_change = TypedTextChange(uint64_t{1} << 22, actor);
  refusedByMemory(loaded(Doc::Load(huge_doc)), fallback);
  refusedByMemory(loaded(Doc::Load(CompressedChangeChunk(huge_change))), fallback);
  Doc doc = Doc::NewWithActorId(Actor(2));
  refusedByMemory(doc.ApplyChanges(std::vector<Bytes>{huge_change}), fallback);
  EXPECT_TRUE(doc.Heads().empty());

  Bytes small_doc = TypedTextDocument(1000, actor);
  Bytes small_change = TypedTextChange(1000, actor);
  for (const Bytes& input :
       {small_doc, storage::WithHeader(storage::ChunkType::kChange, small_change)}) {
    base::Result<Doc> fits = Doc::Load(input);
    ASSERT_TRUE(fits.ok()) << fits.error().Text();
    EXPECT_EQ(fits->Text(ObjAt(*fits, "t")).value(), std::string(999, 'a'));
    refusedByMemory(loaded(Doc::Load(input, {.memory_budget = 20'000})), 20'000);
    EXPECT_TRUE(Doc::Load(input, {.memory_budget = 1'000'000}).ok());
  }
  refusedByMemory(doc.ApplyChanges(std::vector<Bytes>{small_change}, {.memory_budget = 20'000}),
                  20'000);
  ASSERT_TRUE(doc.ApplyChanges(std::vector<Bytes>{small_change}).ok());
  EXPECT_EQ(doc.Text(ObjAt(doc, "t")).value(), std::string(999, 'a'));
}

// The device's own document loads within a budget grown with the bytes given, so a long note
// opens; what a few bytes only claim is refused all the same.
TEST(Load, TheOwnDocumentsBudgetGrowsWithItsBytesNotWithTheirClaims) {
  const Bytes actor = Actor(1).Bytes();
  const LoadOptions own{.own_document = true};
  const ApplyOptions own_apply{.own_document = true};
  Bytes huge_change = TypedTextChange(uint64_t{1} << 22, actor);
  auto outcome = [](base::Result<Doc> doc) -> base::Result<void> {
    if (!doc.ok()) return doc.error();
    return base::Ok();
  };
  Doc doc = Doc::NewWithActorId(Actor(2));
  for (const base::Result<void>& got :
       {outcome(Doc::Load(TypedTextDocument(uint64_t{1} << 24, actor), own)),
        outcome(Doc::Load(CompressedChangeChunk(huge_change), own)),
        doc.ApplyChanges(std::vector<Bytes>{huge_change}, own_apply)}) {
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), budget::ErrOverBudget)) << got.error().Text();
  }

  Doc typed = Doc::NewWithActorId(Actor(1));
  ObjId text = typed.PutObject(kRootObjId, "t", ObjType::kText).value();
  const std::string letters(5000, 'q');
  ASSERT_TRUE(typed.SpliceText(text, 0, 0, letters).ok());
  const Bytes saved = typed.Save().value();
  const uint64_t floor = 20'000;
  EXPECT_FALSE(Doc::Load(saved, {.memory_budget = floor}).ok());
  base::Result<Doc> loaded = Doc::Load(saved, {.memory_budget = floor, .own_document = true});
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(loaded->Text(ObjAt(*loaded, "t")).value(), letters);
  EXPECT_FALSE(doc.ApplyChanges(typed.Changes(), {.memory_budget = floor}).ok());
  ASSERT_TRUE(
      doc.ApplyChanges(typed.Changes(), {.memory_budget = floor, .own_document = true}).ok());
  EXPECT_EQ(doc.Text(ObjAt(doc, "t")).value(), letters);
}

}  // namespace
}  // namespace tavry::crdt
