/*
 * Checks the storage layer from the bytes up: chunk headers and checksums, then the document and
 * change bodies inside them, then Load, which joins the stages. Most inputs come from the writers
 * (SaveDocument, AppendChangeChunkData, WithHeader) and are then cut or altered at a known place
 * and read back. Many tests compare exact bytes or whole error texts, so a change to the byte form
 * or to the wording of an error shows up here.
 */
#include <gtest/gtest.h>

#include "base/deflate_test_util.h"
#include "base/panic.h"
#include "crdt/encoding/leb128.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"
#include "crdt/storage/chunks_test_util.h"
#include "crdt/storage/document_chunk.h"
#include "crdt/storage/load.h"

namespace tavry::crdt::storage {
namespace {

// Eight body bytes. With a 10-byte header in front it makes a chunk of 18 bytes, the figure behind
// several offsets below.
Bytes SmallestChange() { return AppendChangeChunkData({}, {}, 1, 1, 0, "", {}, {}); }

ChangeHash HashOf(uint8_t fill) {
  ChangeHash h;
  h.bytes.fill(fill);
  return h;
}

TEST(Chunk, EmptyDocumentBytesAndRoundTrip) {
  Bytes saved = SaveDocument({}, {}, {}, {});
  // Four magic bytes, four checksum bytes, type 0 and length 4 make the 10-byte header; the body
  // is four zero counts, for actors, heads and the two sets of columns.
  EXPECT_EQ(saved, (Bytes{0x85, 0x6F, 0x4A, 0x83, 0xB8, 0x1A, 0x95, 0x44, 0x00, 0x04, 0, 0, 0, 0}));
  auto chunks = ParseChunks(saved);
  ASSERT_TRUE(chunks.ok());
  ASSERT_EQ(chunks->size(), 1u);
  EXPECT_EQ((*chunks)[0].header.header_size, 10);
  auto doc = ParseDocumentChunk((*chunks)[0].raw_data, (*chunks)[0].header.hash);
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc->actors.empty() && doc->heads.empty() && doc->op_columns.empty());
  // Empty input is an empty list here, not an error; it is Load that refuses it.
  EXPECT_TRUE(ParseChunks({})->empty());
}

TEST(Chunk, ChangeHashIsTheChunkHashOfTheBody) {
  Bytes body = SmallestChange();
  // In order: dependency count, actor length, sequence number, start op, time, message length,
  // other-actor count and column count.
  EXPECT_EQ(body, (Bytes{0, 0, 1, 1, 0, 0, 0, 0}));
  auto chunks = ParseChunks(WithHeader(ChunkType::kChange, body));
  ASSERT_TRUE(chunks.ok());
  EXPECT_EQ((*chunks)[0].header.hash, ComputeHash(ChunkType::kChange, body));
}

// A chunk written in place, after the chunks before it, gets the header of one written from its
// data; one whose data differs in length from what its header declared is refused.
TEST(Chunk, HeaderWrittenAheadOfItsData) {
  const Bytes data(300, 7);  // a length of two bytes
  // The two leading bytes stand in the place of earlier chunks. SealHeader is told that the header
  // starts at 2 and must leave them as they are.
  Bytes want = {1, 2};
  AppendHeader(want, ChunkType::kDocument, data);
  want.insert(want.end(), data.begin(), data.end());
  Bytes ahead = {1, 2};
  AppendHeaderAhead(ahead, ChunkType::kDocument, data.size());
  ahead.insert(ahead.end(), data.begin(), data.end());
  SealHeader(ahead, 2, ChunkType::kDocument);
  EXPECT_EQ(ahead, want);
  // 299 and 301 also take two LEB128 bytes, so the header has the right width and only the amount
  // of data is wrong. The mismatch is a panic, not an error result.
  for (size_t written : {data.size() - 1, data.size() + 1}) {
    Bytes wrong;
    AppendHeaderAhead(wrong, ChunkType::kDocument, data.size());
    wrong.insert(wrong.end(), written, 7);
    EXPECT_THROW(SealHeader(wrong, 0, ChunkType::kDocument), base::Panic);
  }
}

TEST(Chunk, ParseErrors) {
  Bytes change = WithHeader(ChunkType::kChange, SmallestChange());
  Bytes flipped = change;
  // The header fills bytes 0 to 9, so byte 12 is the third of the body. The copies below alter the
  // type (byte 8) and the length (byte 9) and keep the old checksum, yet fail on the field itself:
  // both are judged before the checksum.
  flipped[12] ^= 1;
  Bytes type4 = change;
  type4[8] = 4;
  Bytes long_len = change;
  long_len[9] = 100;
  struct Case {
    Bytes input;
    std::string error;
  };
  // Offsets count from the start of the whole input: 4 is past the magic, 9 past the type, 18 the
  // start of a second chunk. A checksum mismatch is placed where the chunk's data begins, here 10.
  const Case cases[] = {
      {{0x85, 0x6F, 0x4A},
       "parsing chunk header at offset 0: reading magic bytes: unexpected end of data"},
      {Concat({change, Bytes{0x85}}),
       "parsing chunk header at offset 18: reading magic bytes: unexpected end of data"},
      {{0x00, 0x11, 0x22, 0x33}, "parsing chunk header at offset 4: invalid magic bytes: 00112233"},
      {type4, "parsing chunk header at offset 9: unknown chunk type: 4"},
      {flipped, "checksum mismatch at offset 10"},
      {long_len,
       "parsing chunk header at offset 10: chunk data extends beyond input: offset 10 + len 100 > "
       "18"},
      {{0x85, 0x6F, 0x4A, 0x83, 1, 2, 3},
       "parsing chunk header at offset 4: reading checksum: unexpected end of data"},
  };
  for (const Case& c : cases) {
    auto got = ParseChunks(c.input);
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// A long document chunk's hash is worked out beside the caller: it comes out as the eager one,
// and a damaged chunk fails as it would have, only later. Short chunks and change chunks are
// checked at once.
TEST(Chunk, ALongDocumentChunkIsHashedLate) {
  // Exactly the threshold, so a body of just kLeastBytes must already be hashed late.
  const Bytes body(static_cast<size_t>(LateHash::kLeastBytes), 7);
  const Bytes whole = Concat(
      {WithHeader(ChunkType::kChange, SmallestChange()), WithHeader(ChunkType::kDocument, body)});
  LateHash late;
  auto chunks = ParseChunks(whole, late);
  ASSERT_TRUE(chunks.ok());
  ASSERT_TRUE(late.Started());
  EXPECT_EQ(late.Hash().value(), ComputeHash(ChunkType::kDocument, body));
  EXPECT_EQ((*chunks)[0].header.hash, ParseChunks(whole).value()[0].header.hash);

  Bytes damaged = whole;
  // The middle falls in the document body, as the change chunk takes only 18 bytes. Offset 30 is
  // those 18, then 9 for magic, checksum and type, then a 3-byte length.
  damaged[damaged.size() / 2] ^= 1;
  const std::string eager = ParseChunks(damaged).error().Text();
  EXPECT_EQ(eager, "checksum mismatch at offset 30");
  LateHash later;
  // ParseChunks succeeds on damaged data when it is given a LateHash; only Hash reports the
  // mismatch, so its result has to be asked for.
  ASSERT_TRUE(ParseChunks(damaged, later).ok());
  EXPECT_EQ(later.Hash().error().Text(), eager);

  for (const Bytes& short_one : {WithHeader(ChunkType::kDocument, Bytes(1000, 7)),
                                 WithHeader(ChunkType::kChange, SmallestChange())}) {
    Bytes flipped = short_one;
    flipped.back() ^= 1;
    LateHash unused;
    EXPECT_EQ(ParseChunks(flipped, unused).error().Text(), ParseChunks(flipped).error().Text());
    // Not started means that ParseChunks itself gave the mismatch and there is no later result to
    // wait for.
    EXPECT_FALSE(unused.Started());
  }
}

// A load that fails while the late checksum is unchecked gives the checksum's failure when that
// fails too, as the eager load would have.
TEST(Load, ADamagedLongDocumentFailsOnItsChecksum) {
  Bytes body(static_cast<size_t>(LateHash::kLeastBytes), 0xFF);  // no document parses from it
  Bytes saved = WithHeader(ChunkType::kDocument, body);
  // With its checksum intact the chunk still fails, in parsing. The altered copy below then has
  // two things wrong, and the test shows which one is reported.
  auto whole = Load(saved);
  ASSERT_FALSE(whole.ok());
  const std::string parse_error = whole.error().Text();
  EXPECT_EQ(parse_error.find("checksum"), std::string::npos) << parse_error;
  saved.back() ^= 1;
  budget::InputBudget budget(saved.size());
  LateHash late;
  auto damaged = Load(saved, budget, late);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().Text(), Load(saved).error().Text());
  EXPECT_EQ(damaged.error().Text(), "parsing chunks: checksum mismatch at offset 12");
}

TEST(DocumentChunk, FieldsColumnsAndHeadIndexes) {
  std::vector<Bytes> actors = {{1, 2}, {3}};
  std::vector<ChangeHash> heads = {HashOf(0xAA), HashOf(0xBB)};
  // Written with 0x23 before 0x01, the columns come back in spec order: 0x01 first, and the data
  // byte 5 at index 1.
  std::vector<RawColumn> change_cols = {RawColumn::Owned(columnar::ColumnSpec(0x23), {5}),
                                        RawColumn::Owned(columnar::ColumnSpec(0x01), {6, 6})};
  std::vector<RawColumn> op_cols = {RawColumn::Owned(columnar::ColumnSpec(0x42), {7})};
  Bytes saved = SaveDocument(actors, heads, change_cols, op_cols);
  auto chunks = ParseChunks(saved);
  ASSERT_TRUE(chunks.ok());
  Bytes body((*chunks)[0].raw_data.begin(), (*chunks)[0].raw_data.end());

  // The parser takes the hash as given and does not compare it with the body, so the altered
  // bodies below need no new checksum.
  auto doc = ParseDocumentChunk(body, {});
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->actors, actors);
  EXPECT_EQ(doc->heads, heads);
  ASSERT_EQ(doc->change_columns.size(), 2u);
  EXPECT_EQ(doc->change_columns[0].spec.Raw(), 0x01u);
  EXPECT_EQ(doc->change_columns[1].data[0], 5);
  EXPECT_EQ(doc->op_columns[0].data[0], 7);
  EXPECT_TRUE(doc->head_indices.empty());

  // Head indexes follow the op columns, and no more are read than there are heads. With two heads,
  // {4} gives one index and {4, 5, 6} gives 4 and 5. 0x80 promises another LEB128 byte that is not
  // there, which is an error and not a missing index.
  Bytes one_index = Concat({body, Bytes{4}});
  EXPECT_EQ(ParseDocumentChunk(one_index, {})->head_indices, std::vector<uint64_t>{4});
  Bytes three = Concat({body, Bytes{4, 5, 6}});
  EXPECT_EQ(ParseDocumentChunk(three, {})->head_indices, (std::vector<uint64_t>{4, 5}));
  Bytes bad_index = Concat({body, Bytes{0x80}});
  EXPECT_EQ(ParseDocumentChunk(bad_index, {}).error().Text(),
            "reading head index 0: unexpected end of data");
}

TEST(DocumentChunk, ClaimedCountsAreCheckedBeforeUse) {
  // Five actors need at least five length bytes and three are left, so the error names the count.
  EXPECT_EQ(ParseDocumentChunk(Bytes{5, 1, 0, 1}, {}).error().Text(),
            "reading actors: reading actor count 5: unexpected end of data");
  // The 40 bytes after the count hold one 32-byte hash, not the two claimed.
  Bytes heads{0, 2};
  heads.resize(2 + 40);
  EXPECT_EQ(ParseDocumentChunk(heads, {}).error().Text(),
            "reading heads: reading hash count 2: unexpected end of data");
  // Nine groups of seven set bits claim 2^63 - 1 actors; memory reserved for that count before
  // checking it would break here.
  Bytes huge{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_FALSE(ParseDocumentChunk(huge, {}).ok());
}

TEST(ChangeChunk, RoundTripAndExtraBytes) {
  std::vector<RawColumn> cols = {RawColumn::Owned(columnar::ColumnSpec(0x42), {1, 0}),
                                 RawColumn::Owned(columnar::ColumnSpec(0x01), {2})};
  std::vector<RawColumn> reversed(cols.rbegin(), cols.rend());
  Bytes actor{9, 9};
  Bytes body = AppendChangeChunkData({HashOf(1)}, actor, 3, 7, -1, "hi", {{4}}, cols);
  // The caller's column order must not reach the bytes, because the change hash is taken over
  // them.
  EXPECT_EQ(body, AppendChangeChunkData({HashOf(1)}, actor, 3, 7, -1, "hi", {{4}}, reversed));
  auto c = ParseChangeChunk(body, HashOf(2));
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(c->deps, std::vector<ChangeHash>{HashOf(1)});
  EXPECT_EQ(Bytes(c->actor.begin(), c->actor.end()), actor);
  EXPECT_EQ(c->seq, 3u);
  EXPECT_EQ(c->start_op, 7u);
  EXPECT_EQ(c->timestamp, -1);
  EXPECT_EQ(c->message, "hi");
  EXPECT_EQ(c->other_actors, std::vector<Bytes>{{4}});
  EXPECT_EQ(c->op_columns.size(), 2u);
  EXPECT_TRUE(c->extra_bytes.empty());

  // Bytes after the last column are kept, and the hash covers them. Writing the change again
  // without them would give it another hash.
  Bytes extended = Concat({body, Bytes{0xEE}});
  auto e = ParseChangeChunk(extended, {});
  ASSERT_EQ(e->extra_bytes.size(), 1u);
  EXPECT_NE(ComputeHash(ChunkType::kChange, extended), ComputeHash(ChunkType::kChange, body));
}

TEST(ChangeChunk, TruncatedAtEveryPositionFails) {
  // The op column's data ends the body, so no shorter prefix is a whole change and every cut must
  // fail.
  Bytes body = AppendChangeChunkData({HashOf(1)}, Bytes{9}, 3, 7, 100, "message", {{4}},
                                     {RawColumn::Owned(columnar::ColumnSpec(0x42), {1, 0})});
  for (size_t n = 0; n < body.size(); n++) {
    EXPECT_FALSE(ParseChangeChunk(encoding::ByteView(body).first(n), {}).ok()) << n;
  }
  // 0xC8 0x01 is 72 + 128 = 200, a message length with ten bytes behind it.
  Bytes msg{0, 0, 1, 1, 0, 0xC8, 0x01};
  msg.resize(msg.size() + 10);
  EXPECT_EQ(ParseChangeChunk(msg, {}).error().Text(),
            "reading message length 200: unexpected end of data");
  Bytes deps{1};
  deps.resize(20);
  EXPECT_EQ(ParseChangeChunk(deps, {}).error().Text(),
            "reading dependencies: reading hash count 1: unexpected end of data");
  EXPECT_EQ(ParseChangeChunk(Bytes{0, 0, 1, 0x80}, {}).error().Text(),
            "reading start_op: unexpected end of data");
}

TEST(Load, ChunksInOrderAndErrors) {
  Bytes change = SmallestChange();
  Bytes doc = SaveDocument({{1}}, {}, {}, {});
  Bytes compressed_body = base::DeflateRawForTests(change);
  Bytes compressed;
  {
    // The stored checksum of a compressed chunk is the change hash of the inflated body.
    ChangeHash h = ComputeHash(ChunkType::kChange, change);
    // Built by hand because WithHeader takes its checksum from the bytes it is given, which here
    // would be the deflated ones.
    compressed = {0x85, 0x6F, 0x4A, 0x83, h.bytes[0], h.bytes[1], h.bytes[2], h.bytes[3], 2};
    encoding::AppendULEB128(compressed, compressed_body.size());
    compressed.insert(compressed.end(), compressed_body.begin(), compressed_body.end());
  }
  auto loaded = Load(Concat({doc, WithHeader(ChunkType::kChange, change), compressed}));
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_TRUE(loaded->document.has_value());
  // The plain and the compressed chunk hold the same change; Load keeps both and does not drop
  // duplicates.
  ASSERT_EQ(loaded->changes.size(), 2u);
  EXPECT_EQ(loaded->changes[1].hash, ComputeHash(ChunkType::kChange, change));
  EXPECT_EQ(loaded->changes[1].seq, 1u);

  auto only_changes = Load(WithHeader(ChunkType::kChange, change));
  ASSERT_TRUE(only_changes.ok());
  EXPECT_FALSE(only_changes->document.has_value());

  Bytes bad_sum = compressed;
  bad_sum[4] ^= 0xFF;
  struct Case {
    Bytes input;
    std::string error;
  };
  // The number in "change chunk 1" is the place among all chunks, the document being 0. WithHeader
  // gives the body {1} a matching checksum, so it reaches the parser and fails there.
  const Case cases[] = {
      {{}, "no chunks found in input"},
      {{0x85, 0x6F, 0x4A},
       "parsing chunks: parsing chunk header at offset 0: reading magic bytes: unexpected end of "
       "data"},
      {Concat({WithHeader(ChunkType::kChange, change), doc, doc}),
       "multiple document chunks found"},
      {WithHeader(ChunkType::kBundle, {}),
       "bundle chunks (type 0x03) are not yet supported; save the document without bundles to use "
       "with this implementation"},
      {Concat({doc, WithHeader(ChunkType::kChange, Bytes{1})}),
       "parsing change chunk 1: reading dependencies: reading hash count 1: unexpected end of "
       "data"},
  };
  for (const Case& c : cases) {
    auto got = Load(c.input);
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }
  // Both checksums follow in the text, so only its beginning is compared. The error is not a
  // "parsing chunks" one, since this checksum can be judged only after inflating.
  std::string mismatch = Load(bad_sum).error().Text();
  EXPECT_EQ(
      mismatch.rfind(
          "parsing compressed change chunk 0: compressed change checksum mismatch: stored ", 0),
      0u)
      << mismatch;
}

}  // namespace
}  // namespace tavry::crdt::storage
