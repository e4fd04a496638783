/*
 * Exercises the store's unsent tracking on a test vault: commits past the cap, batches filled to a
 * budget, and chunks that are set aside. Tests commit real edits, change the stored bytes
 * underneath where the case needs it, then act as a push would by taking keys or chunks, reporting
 * them through Sent and checking what is left. Two of them catch log lines through a sink that
 * writes to a local vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "base/log.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1), kB = NoteN(2);

// Makes n edits and commits them together. The keys come back sorted, which is the order of the
// unsent set, so keys[0] is the first chunk a batch meets. A failed commit fails the test and
// gives an empty list.
std::vector<ChunkKey> CommitEdits(DocStore& store, crdt::Doc& doc, int n, const NoteID& note) {
  for (int i = 0; i < n; ++i) Edit(doc, "k" + std::to_string(i), i);
  auto keys = store.Commit(doc, note);
  EXPECT_TRUE(keys.ok()) << keys.error().Text();
  std::vector<ChunkKey> out = keys.ok() ? *keys : std::vector<ChunkKey>{};
  std::sort(out.begin(), out.end());
  return out;
}

// With a cap of 2, the two chunks of kA fill the set and the one of kB goes past it, so kB is
// known only by its overflow mark.
TEST(DocStoreUnsent, CommitsPastTheCapMarkTheirNoteUntilARoundCarriesIt) {
  std::atomic<int> overflows{0};  // outlives the store, whose tasks write it
  Vault v;
  v.store->unsent().SetUnsentCap(2);
  v.store->unsent().OnUnsentOverflow([&] { ++overflows; });
  crdt::Doc a = crdt::Doc::New(), b = crdt::Doc::New();
  const auto first = CommitEdits(*v.store, a, 2, kA);
  EXPECT_FALSE(v.store->unsent().UnsentOverflowed());
  // The round takes its marks before it starts; a commit during it overflows.
  const uint64_t mark = v.store->unsent().OverflowMark();
  const std::vector<ChunkKey> carried = v.store->unsent().UnsentKeys();
  CommitEdits(*v.store, b, 1, kB);
  EXPECT_TRUE(v.store->unsent().UnsentOverflowed());
  EXPECT_EQ(v.store->unsent().UnsentNotes(), (std::set<NoteID>{kA, kB}));
  EXPECT_EQ(carried, first);

  v.store->unsent().Sent(carried);
  // The mark was taken before kB overflowed, so clearing with it must leave kB marked; otherwise a
  // commit made during a round would be forgotten.
  EXPECT_FALSE(v.store->unsent().ClearOverflow(mark));  // the overflow came after the round began
  EXPECT_TRUE(v.store->unsent().HasUnsent());
  EXPECT_EQ(v.store->unsent().UnsentNotes(), (std::set<NoteID>{kB}));
  EXPECT_TRUE(v.store->unsent().ClearOverflow(v.store->unsent().OverflowMark()));
  EXPECT_FALSE(v.store->unsent().HasUnsent());
  // Destroying the store first lets its tasks finish, so the count read next is final.
  v.store.reset();
  EXPECT_EQ(overflows.load(), 1);
}

TEST(DocStoreUnsent, UnsentChunksTakeTheBudgetAndDropWhatCanNeverBeSent) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  const auto keys = CommitEdits(*v.store, doc, 4, kA);
  ASSERT_EQ(keys.size(), 4u);

  // A budget of 0 still takes one chunk, and says more wait.
  auto first = v.store->unsent().UnsentChunks(0);
  EXPECT_EQ(first.keys, (std::vector<ChunkKey>{keys[0]}));
  EXPECT_EQ(first.bytes[0], *v.blobs->Get(keys[0]));
  EXPECT_TRUE(first.more);

  // One chunk gone, one holding the sealed bytes of another change under its key.
  ASSERT_TRUE(v.blobs->Delete(keys[1]).ok());
  // Sealed with the vault's own ring and signer, so the bytes open normally and only the mismatch
  // between the change's hash and the key can give them away.
  ChangeSealing s{v.ring.get(), &v.signer, nullptr, {}, {}};
  AuthorIndex authors;
  s.authors = &authors;
  const auto changes = doc.Changes();
  auto other = std::find_if(changes.begin(), changes.end(),
                            [&](const auto& c) { return ChangeKeyHash(c) != keys[2].hash; });
  ASSERT_TRUE(v.blobs->Put(keys[2], *SealChange(s, *other, keys[2])).ok());
  auto rest = v.store->unsent().UnsentChunks(1 << 20);
  // keys[0] is returned again because the first batch was never reported through Sent: taking a
  // chunk does not unmark it.
  EXPECT_EQ(rest.keys, (std::vector<ChunkKey>{keys[0], keys[3]}));
  EXPECT_FALSE(rest.more);
  EXPECT_EQ(v.store->unsent().UnsentKeys(), (std::vector<ChunkKey>{keys[0], keys[3]}));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) {
                            return l.find("vsync: not pushing chunk " + ShortHex(keys[2].hash) +
                                          " of note a0000000: its bytes are not the change its "
                                          "key names") != std::string::npos;
                          }),
            1);
  // The sink holds a reference to the local lines, so it has to be removed before the test
  // returns.
  base::SetLogSink({});
  v.store->unsent().Sent(rest.keys);
  EXPECT_FALSE(v.store->unsent().HasUnsent());
  EXPECT_TRUE(v.store->unsent().UnsentChunks(1 << 20).keys.empty());
}

TEST(DocStoreUnsent, AChunkOf64MiBIsSentAndOneByteMoreIsSetAside) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  const auto keys = CommitEdits(*v.store, doc, 2, kA);
  const size_t limit = 67108864;
  ASSERT_TRUE(v.blobs->Put(keys[0], std::vector<uint8_t>(limit, 1)).ok());
  // Too big for a pack record: a loose file.
  ASSERT_TRUE(v.blobs->Delete(keys[1]).ok());
  const std::string loose =
      kRoot + "/docs/" + NoteHex(kA) + "/" + base::Hex(keys[1].hash) + ".chunk";
  ASSERT_TRUE(v.disk->ReplaceFile(loose, std::string(limit + 1, 'x'), 0644).ok());

  // The first chunk alone is 64 times this 1 MiB budget, so the batch ends before keys[1] is
  // looked at, which is why more is still true.
  auto batch = v.store->unsent().UnsentChunks(1 << 20);
  ASSERT_EQ(batch.keys, (std::vector<ChunkKey>{keys[0]}));
  EXPECT_EQ(batch.bytes[0].size(), limit);
  EXPECT_TRUE(batch.more);
  batch = {};
  v.store->unsent().Sent({keys[0]});
  // This call is the one that reaches the oversized chunk: it gives an empty batch, and nothing is
  // left unsent afterwards.
  EXPECT_TRUE(v.store->unsent().UnsentChunks(1 << 20).keys.empty());
  EXPECT_FALSE(v.store->unsent().HasUnsent());
  EXPECT_EQ(v.store->unsent().UnsendableChunks(),
            (std::map<ChunkKey, int64_t>{{keys[1], limit + 1}}));
  EXPECT_TRUE(v.store->unsent().KnownUnsendable(keys[1]));
  base::SetLogSink({});
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find(
                                       "67108865 bytes, past the 67108864 this node can be "
                                       "sent") != std::string::npos;
                          }),
            1);
}

}  // namespace
}  // namespace tavry::vsync
