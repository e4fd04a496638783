/*
 * Exercises NoteSlots through a Vault's store, and goes to the vault's blobs and key ring directly
 * to plant chunks that the store's own puts would not write. The first test follows both slots
 * from empty through put and replace to dropped. The other two plant chunks of the wrong kind,
 * note or key ring: a single slot read must fail on them, while the vector cache must leave them
 * out and keep the rest.
 */
#include <gtest/gtest.h>

#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1), kB = NoteN(2), kC = NoteN(3);

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(DocStoreSlots, PutReadReplaceAndDrop) {
  Vault v;
  EXPECT_EQ(v.store->slots().Projection(kA).error().Text(),
            "vsync: no projection stored for this note");
  EXPECT_EQ(v.store->slots().Vectors(kA).error().Text(), "vsync: no vectors stored for this note");
  ASSERT_TRUE(v.store->slots().PutProjection(Bytes("first"), kA).ok());
  // A slot holds one chunk, so this put replaces "first"; the read below must give "second".
  ASSERT_TRUE(v.store->slots().PutProjection(Bytes("second"), kA).ok());
  ASSERT_TRUE(v.store->slots().PutVectors(Bytes("vec"), kA).ok());
  EXPECT_EQ(*v.store->slots().Projection(kA), Bytes("second"));
  EXPECT_EQ(*v.store->slots().Vectors(kA), Bytes("vec"));
  // Sealed: the slot file does not hold the frame in the clear.
  std::vector<uint8_t> sealed = *v.blobs->GetProjection(kA);
  EXPECT_EQ(
      std::search(sealed.begin(), sealed.end(), Bytes("second").begin(), Bytes("second").end()),
      sealed.end());
  EXPECT_EQ(*v.store->slots().VectorIDs(), std::vector<NoteID>{kA});
  // Slots are not the note's chunks: a round never lists them.
  EXPECT_TRUE(v.blobs->List(kA)->empty());

  ASSERT_TRUE(v.store->slots().DropProjection(kA).ok());
  // The second drop finds the slot already empty and must still succeed.
  ASSERT_TRUE(v.store->slots().DropProjection(kA).ok());
  ASSERT_TRUE(v.store->slots().DropVectors(kA).ok());
  EXPECT_TRUE(Is(v.store->slots().Projection(kA).error(), ErrNoProjection));
  EXPECT_TRUE(Is(v.store->slots().Vectors(kA).error(), ErrNoVectors));
}

TEST(DocStoreSlots, AChunkOfTheWrongKindOrNoteIsRefused) {
  Vault v;
  const ChunkKey slot_a{kA, Hash32{}};
  // Both chunks are sealed under kA's own slot key, so they open; only the kind can give them
  // away. The kinds are swapped between the slots, so the errors below name kind 7 for the
  // projection and kind 4 for the vectors.
  ASSERT_TRUE(v.blobs->PutProjection(kA, *v.ring->Seal(kKindVectors, Bytes("v"), slot_a)).ok());
  ASSERT_TRUE(v.blobs->PutVectors(kA, *v.ring->Seal(kKindProjection, Bytes("p"), slot_a)).ok());
  auto proj = v.store->slots().Projection(kA);
  EXPECT_EQ(proj.error().Text(), "vsync: malformed projection: note " + ShortHex(kA) +
                                     " holds a kind-7 chunk in its projection slot");
  EXPECT_TRUE(Is(proj.error(), ErrMalformedProjection));
  auto vec = v.store->slots().Vectors(kA);
  EXPECT_EQ(vec.error().Text(), "vsync: malformed vector record: note " + ShortHex(kA) +
                                    " holds a kind-4 chunk in its vector slot");
  EXPECT_TRUE(Is(vec.error(), ErrMalformedVectors));

  // The seal binds the note: another note's projection copied into this slot does not open.
  ASSERT_TRUE(v.store->slots().PutProjection(Bytes("b's"), kB).ok());
  // The bytes are a valid projection sealed for kB, while the read opens them under kA's slot key.
  ASSERT_TRUE(v.blobs->PutProjection(kA, *v.blobs->GetProjection(kB)).ok());
  EXPECT_FALSE(v.store->slots().Projection(kA).ok());
  // The failure must not look like an empty slot, which a caller would take for a projection never
  // stored.
  EXPECT_FALSE(Is(v.store->slots().Projection(kA).error(), ErrNoProjection));
}

TEST(DocStoreSlots, VectorCacheKeepsWhatOpensUnderTheCurrentKeys) {
  Vault v;
  // The call itself succeeds here and in the check after the empty save: having no cache is an
  // empty optional, not an error.
  EXPECT_FALSE(v.store->slots().AllVectors()->has_value());
  ASSERT_TRUE(v.store->slots().SaveVectorCache({}).ok());
  EXPECT_FALSE(v.store->slots().AllVectors()->has_value());

  ASSERT_TRUE(v.store->slots().SaveVectorCache({{kA, Bytes("a")}, {kB, Bytes("b")}}).ok());
  // One entry sealed under a retired key, one of the wrong kind.
  std::map<NoteID, std::vector<uint8_t>> raw = **v.blobs->LoadVectorCache();
  // The two planted entries fail at different steps of AllVectors: kC's does not open under the
  // vault's ring, while kB's opens and is then dropped for its kind.
  raw[kC] = *OwnerRing(Key(9)).ring->Seal(kKindVectors, Bytes("c"), {kC, Hash32{}});
  raw[kB] = *v.ring->Seal(kKindProjection, Bytes("b"), {kB, Hash32{}});
  ASSERT_TRUE(v.blobs->SaveVectorCache(raw).ok());
  auto all = v.store->slots().AllVectors();
  ASSERT_TRUE(all.ok());
  ASSERT_TRUE(all->has_value());
  // Of the three entries in the cache only kA's is left, and neither bad one turned the call into
  // an error.
  EXPECT_EQ(**all, (std::map<NoteID, std::vector<uint8_t>>{{kA, Bytes("a")}}));
}

}  // namespace
}  // namespace tavry::vsync
