// A child runs rounds against a bucket on the real disk: each commits a note, marks the bucket
// converged and saves the mark; every other round then reseals the store, which must void the
// mark, as the bucket has to take the resealed chunks. The child is killed at a random moment or
// right after a reseal. Whatever the next open restores never claims a convergence that did not
// happen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "base/fs.h"
#include "vsync/docstore/child_test_util.h"
#include "vsync/docstore/convergence.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

constexpr int kRounds = 12;
constexpr char kMarked = 'm', kResealed = 'r';

// The bucket's digest after round `i`.
Hash32 RemoteOf(int i) {
  Hash32 h{};
  h[0] = uint8_t(i + 1);
  return h;
}

struct Bucket : BucketKeyed, BucketDigester {
  std::string BucketKey() const override { return "home"; }
  base::Result<Hash32> Digest() override { return digest; }
  Hash32 digest{};
};

void Report(int out, char event, int round) {
  const char record[2] = {event, char(round)};
  if (write(out, record, 2) != 2) _exit(3);
}

[[noreturn]] void Child(const std::string& root, Vault& keys, int out) {
  FSBlobStore blobs(root, OsFs());
  DocStore store(blobs, OsFs(), *keys.ring, &keys.signer, &keys.keys);
  store.marks().KeepMarksIn(root + "/buckets.json");
  for (int i = 0; i < kRounds; ++i) {
    crdt::Doc doc = crdt::Doc::New();
    Edit(doc, "round", i);
    if (!store.Commit(doc, NoteN(uint8_t(i + 1))).ok()) _exit(2);
    auto now = store.marks().LocalDigest();
    if (!now.ok() || !store.marks().MarkConverged("home", *now, {}, RemoteOf(i), false)) _exit(2);
    Report(out, kMarked, i);
    if (i % 2 == 1) {
      if (!store.ring().ReEncrypt(*keys.ring).ok()) _exit(2);
      Report(out, kResealed, i);
      // Rounds are spaced out; a kill right after the report lands before the next commit.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  pause();
  _exit(4);
}

// The notes with a chunk: a commit cut off by the kill may leave its note's folder empty.
int NotesHeld(FSBlobStore& blobs) {
  const std::vector<NoteID> notes = *blobs.ListNotes();
  int held = 0;
  for (const NoteID& note : notes) held += !blobs.List(note)->empty();
  return held;
}

// The events the child reported, read until it ends.
std::vector<std::pair<char, int>> Drain(int in) {
  std::vector<std::pair<char, int>> out;
  char record[2];
  while (read(in, record, 2) == 2) out.emplace_back(record[0], record[1]);
  return out;
}

TEST(DocStoreMarksKill, RestoredMarksNeverClaimAConvergenceThatDidNotHappen) {
  Vault keys;
  std::mt19937 rng(std::random_device{}());
  int claimed = 0, after_reseal = 0;
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    char tmpl[] = "/tmp/vsync-marks-kill-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = std::string(tmpl) + "/sync";
    ASSERT_TRUE(OsFs().MakeDirs(root, 0755).ok());
    KilledChild child([&](int out) { Child(root, keys, out); });
    // Half the runs end right after a reseal, the rest a random while after some event.
    const bool at_reseal = run % 2 == 0;
    const int wait_for = at_reseal ? int(rng() % (kRounds / 2)) : int(rng() % (kRounds * 3 / 2));
    std::vector<std::pair<char, int>> seen;
    int reseals = 0;
    char record[2];
    while ((at_reseal ? reseals <= wait_for : int(seen.size()) < wait_for) &&
           read(child.in(), record, 2) == 2) {
      seen.emplace_back(record[0], record[1]);
      if (record[0] == kResealed) ++reseals;
    }
    if (!at_reseal) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ASSERT_TRUE(child.Kill()) << "the child stopped by itself";
    for (const auto& e : Drain(child.in())) seen.push_back(e);

    FSBlobStore blobs(root, OsFs());
    DocStore store(blobs, OsFs(), *keys.ring, &keys.signer, &keys.keys);
    store.marks().KeepMarksIn(root + "/buckets.json");
    auto restored = store.marks().RestoreSavedMarks();
    ASSERT_TRUE(restored.ok()) << restored.error().Text();  // never a torn file
    std::set<int> resealed;
    for (const auto& [event, round] : seen) {
      if (event == kResealed) resealed.insert(round);
    }
    if (at_reseal && !resealed.empty()) ++after_reseal;
    Bucket bucket;
    for (int i = 0; i < kRounds; ++i) {
      bucket.digest = RemoteOf(i);
      if (!store.marks().BucketConvergedWith(&bucket, &bucket)) continue;
      ++claimed;
      EXPECT_FALSE(resealed.contains(i)) << "round " << i << " claimed after its reseal";
      EXPECT_EQ(NotesHeld(blobs), i + 1) << "round " << i;
    }
    ASSERT_TRUE(base::RemoveAll(tmpl).ok());
  }
  RecordProperty("claimed", claimed);
  RecordProperty("after_reseal", after_reseal);
  EXPECT_GT(after_reseal, 0);
}

}  // namespace
}  // namespace tavry::vsync
