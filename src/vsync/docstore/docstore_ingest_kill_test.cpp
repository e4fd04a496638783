// A child ingests batches of arrived chunks on the real disk, saving its graph after each, and is
// killed at a random moment, also in the middle of a batch. Whatever it left reads back as sent,
// nothing its graph file names is missing, and the same chunks taken again make every note whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <thread>

#include "base/fs.h"
#include "base/log.h"
#include "vsync/docstore/child_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

constexpr int kNotes = 120;
constexpr size_t kBatch = 24;

struct Sent {
  std::map<ChunkKey, std::vector<uint8_t>> bytes;
  std::vector<std::vector<ArrivedChunk>> batches;
  std::map<NoteID, std::string> want;
};

// Two changes of every note, committed by `from`: all the first ones, then the second ones, in
// batches.
void Commit(Vault& from, Sent& sent) {
  std::vector<ChunkKey> order, second;
  for (int n = 0; n < kNotes; ++n) {
    NoteID note = NoteN(uint8_t(n));
    note[14] = uint8_t(n >> 8);
    crdt::Doc doc = crdt::Doc::New();
    for (std::vector<ChunkKey>* into : {&order, &second}) {
      Edit(doc, "k" + std::to_string(into->size()), n);
      ChunkKey key = from.store->Commit(doc, note)->front();
      sent.bytes[key] = *from.store->ChunkBytes(key);
      into->push_back(key);
    }
    sent.want[note] = Dump(doc);
  }
  order.insert(order.end(), second.begin(), second.end());
  for (size_t i = 0; i < order.size(); i += kBatch) {
    std::vector<ArrivedChunk>& b = sent.batches.emplace_back();
    for (size_t j = i; j < std::min(order.size(), i + kBatch); ++j) {
      b.push_back({sent.bytes.at(order[j]), order[j]});
    }
  }
}

// Ingests every batch, saves the graph and reports the batch's number; then waits to be killed.
[[noreturn]] void Child(const std::string& root, Vault& receiver, const Sent& sent, int out) {
  FSBlobStore blobs(root, OsFs());
  KnownAuthors authority(receiver.keys);
  DocStore store(blobs, OsFs(), *receiver.ring, nullptr, &receiver.keys);
  store.ingest().SetAuthorizer(&authority);
  for (uint32_t i = 0; i < sent.batches.size(); ++i) {
    for (const auto& got : store.ingest().Ingest(sent.batches[i])) {
      if (!got.ok()) _exit(2);
    }
    if (!store.SaveGraph().ok()) _exit(3);
    if (write(out, &i, sizeof i) != sizeof i) _exit(4);
  }
  pause();
  _exit(5);
}

TEST(DocStoreIngestKill, AKilledBatchLeavesEachChunkWholeOrAbsent) {
  char tmpl[] = "/tmp/vsync-ingest-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = std::string(tmpl) + "/sync";
  ASSERT_TRUE(OsFs().MakeDirs(root, 0755).ok());
  Vault sender, receiver(sender.ring, 1);
  receiver.keys.Publish(Seq<16>(200), sender.key.pub);
  Sent sent;
  Commit(sender, sent);
  base::SetLogSink([](std::string_view) {});
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    KilledChild child([&](int out) { Child(root, receiver, sent, out); });
    // Killed after a random count of finished batches, a moment into the next one.
    uint32_t wait_for = uint32_t(rng() % sent.batches.size()), done = 0;
    while (read(child.in(), &done, sizeof done) == sizeof done && done < wait_for) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ASSERT_TRUE(child.Kill()) << "the child stopped by itself";

    FSBlobStore blobs(root, OsFs());
    DocStore store(blobs, OsFs(), *receiver.ring, nullptr, &receiver.keys);
    store.LoadGraph();
    auto notes = blobs.ListNotes();
    ASSERT_TRUE(notes.ok()) << notes.error().Text();
    for (const NoteID& note : *notes) {
      auto keys = blobs.List(note);
      ASSERT_TRUE(keys.ok()) << keys.error().Text();
      for (const ChunkKey& k : *keys) {
        ASSERT_TRUE(sent.bytes.count(k)) << NoteHex(note);
        ASSERT_EQ(*blobs.Get(k), sent.bytes.at(k)) << NoteHex(note);
      }
    }
    store.graph().WithAll([&](const std::map<NoteID, NoteGraph>& all) {
      for (const auto& [note, g] : all) {
        for (const auto& [hash, deps] : g.deps) {
          auto has = blobs.Has({note, hash});
          EXPECT_TRUE(has.ok() && *has) << "recorded without its bytes: " << NoteHex(note);
        }
      }
    });
  }
  // Taken again, all in one batch, the chunks make every note whole.
  {
    FSBlobStore blobs(root, OsFs());
    KnownAuthors authority(receiver.keys);
    DocStore store(blobs, OsFs(), *receiver.ring, nullptr, &receiver.keys);
    store.ingest().SetAuthorizer(&authority);
    std::vector<ArrivedChunk> all;
    for (const auto& batch : sent.batches) all.insert(all.end(), batch.begin(), batch.end());
    std::vector<base::Result<void>> got = store.ingest().Ingest(all);
    ASSERT_EQ(got.size(), all.size());
    for (const auto& g : got) ASSERT_TRUE(g.ok()) << g.error().Text();
    for (const auto& [note, dump] : sent.want) {
      auto loaded = store.Load(note);
      ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
      ASSERT_EQ(Dump(*loaded), dump);
    }
  }
  base::SetLogSink({});
  ASSERT_TRUE(base::RemoveAll(tmpl).ok());
}

}  // namespace
}  // namespace tavry::vsync
