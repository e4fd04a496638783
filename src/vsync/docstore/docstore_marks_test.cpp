/*
 * Checks when two digests, one of the store and one of a bucket, may stand in for a full sync
 * round. A digest is the XOR of the hashes of the chunk keys held; a mark records both sides'
 * digests after a round, and the bucket counts as converged while each side still gives its
 * recorded one. The tests commit notes through a real store on a test disk, set marks by hand and
 * then move one side, the key generation or the capability epoch. Others crash the disk to see
 * which marks come back from the saved file, or feed the parser malformed marks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "vsync/docstore/convergence.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/docstore/key_digest.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1), kB = NoteN(2);

// Makes a new document on each call and stores it with a single commit, so the returned keys are
// those of that commit alone. A failed commit is reported here and gives an empty list, which a
// caller would XOR as no change.
std::vector<ChunkKey> CommitEdits(DocStore& store, int n, const NoteID& note) {
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < n; ++i) Edit(doc, "k" + std::to_string(i), i);
  auto keys = store.Commit(doc, note);
  EXPECT_TRUE(keys.ok()) << keys.error().Text();
  return keys.ok() ? *keys : std::vector<ChunkKey>{};
}

// Lists the blobs directly rather than through the store, so a remembered digest cannot hide a
// stale answer from the test that compares the two.
std::vector<ChunkKey> AllKeys(FSBlobStore& blobs) {
  std::vector<ChunkKey> out;
  const std::vector<NoteID> notes = *blobs.ListNotes();
  for (const NoteID& n : notes) {
    const std::vector<ChunkKey> keys = *blobs.List(n);
    out.insert(out.end(), keys.begin(), keys.end());
  }
  return out;
}

// A bucket that offers a key and a digest.
struct FakeBucket : BucketKeyed, BucketDigester {
  std::string BucketKey() const override { return key; }
  base::Result<Hash32> Digest() override {
    // Counted before the failure is decided, so a request that fails counts as well.
    ++asked;
    if (fails) return base::Error::New("network error");
    return digest;
  }
  std::string key = "home";
  Hash32 digest{};
  bool fails = false;
  int asked = 0;
};

// A bucket without the digest request.
struct KeyOnlyBucket : BucketKeyed {
  std::string BucketKey() const override { return "home"; }
};

// The disk, with a count of folder listings and a hook run before each rename.
class WatchedFs final : public Fs {
 public:
  explicit WatchedFs(Fs& inner) : inner_(inner) {}
  base::Result<std::unique_ptr<File>> Open(const std::string& p, OpenMode m, mode_t perm) override {
    return inner_.Open(p, m, perm);
  }
  base::Result<FileInfo> Stat(const std::string& p) override { return inner_.Stat(p); }
  base::Result<std::string> ReadFile(const std::string& p) override { return inner_.ReadFile(p); }
  base::Result<void> ReplaceFile(const std::string& p, std::string_view d, mode_t m) override {
    return inner_.ReplaceFile(p, d, m);
  }
  base::Result<void> Truncate(const std::string& p, int64_t n) override {
    return inner_.Truncate(p, n);
  }
  base::Result<void> Rename(const std::string& from, const std::string& to) override {
    // The exchange empties the hook before running it. Only the first rename after it is set
    // triggers it, and a rename made inside the hook would not call it again.
    if (before_rename) std::exchange(before_rename, nullptr)();
    return inner_.Rename(from, to);
  }
  base::Result<void> Remove(const std::string& p) override { return inner_.Remove(p); }
  base::Result<void> RemoveAll(const std::string& p) override { return inner_.RemoveAll(p); }
  base::Result<void> MakeDirs(const std::string& p, mode_t m) override {
    return inner_.MakeDirs(p, m);
  }
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& p) override {
    // LocalDigest has to list folders unless it remembers a digest for the current write mark, so
    // an unchanged count shows that the remembered one was used.
    ++listings;
    return inner_.ReadDir(p);
  }
  base::Result<void> SyncDir(const std::string& p) override { return inner_.SyncDir(p); }

  std::atomic<int> listings{0};
  std::function<void()> before_rename;  // run once

 private:
  // Not owned: the wrapped disk must outlive this object and any store built on it.
  Fs& inner_;
};

// XOR is commutative and is its own inverse, so neither the order of writing nor the grouping by
// note can show in the digest.
TEST(DocStoreMarks, TheLocalDigestIsTheXorOfTheListedKeysWhateverTheirOrder) {
  Vault one, two;
  EXPECT_EQ(*one.store->marks().LocalDigest(), Hash32{});
  std::vector<ChunkKey> keys = CommitEdits(*one.store, 3, kA);
  for (const ChunkKey& k : CommitEdits(*one.store, 2, kB)) keys.push_back(k);
  // The same chunks, stored the other way round.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    // Copies the sealed bytes under their existing keys instead of committing the edits again, so
    // that both stores hold the very same keys.
    ASSERT_TRUE(two.blobs->Put(*it, *one.blobs->Get(*it)).ok());
  }
  const Hash32 digest = *one.store->marks().LocalDigest();
  EXPECT_EQ(digest, DigestOf(keys));
  EXPECT_EQ(*two.store->marks().LocalDigest(), digest);
  EXPECT_NE(digest, Hash32{});
  // Taking one key out changes the digest by that key's hash alone.
  ASSERT_TRUE(two.blobs->Delete(keys[1]).ok());
  // With three keys a, b and c the digest is a^b^c; XORing b in once more leaves a^c, which is
  // what the store must compute after the deletion.
  Hash32 without = digest;
  XorInto(without, KeyDigest(keys[1]));
  EXPECT_EQ(*two.store->marks().LocalDigest(), without);
}

TEST(DocStoreMarks, TheDigestIsRememberedOnlyWhileNoWriteBeganOrEnded) {
  Vault v;
  WatchedFs fs(*v.disk);
  FSBlobStore blobs(kRoot, fs);
  DocStore store(blobs, fs, *v.ring, &v.signer, &v.keys);
  CommitEdits(store, 2, kA);
  const Hash32 first = *store.marks().LocalDigest();
  const int listed = fs.listings;
  EXPECT_EQ(*store.marks().LocalDigest(), first);
  EXPECT_EQ(fs.listings, listed) << "a second digest at the same write mark lists nothing";

  // A digest taken while a note's chunks are being moved back in must not be remembered as
  // the digest after the move.
  ASSERT_TRUE(store.whole_notes().SetAsideNote(kA, "/v/aside").ok());
  // The only note is set aside, so the listing finds no key and the XOR stays at its all-zero
  // start.
  EXPECT_EQ(*store.marks().LocalDigest(), Hash32{});
  std::optional<Hash32> during;
  // Runs inside ReadmitNote, before the first chunk is renamed back, so this digest sees none of
  // the note's chunks.
  fs.before_rename = [&] { during = *store.marks().LocalDigest(); };
  ASSERT_TRUE(store.whole_notes().ReadmitNote(kA, "/v/aside").ok());
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(*during, Hash32{});
  // Had the digest taken in the hook been remembered under the mark that stands after the move,
  // this call would return zeros without listing again.
  EXPECT_EQ(*store.marks().LocalDigest(), first);
  EXPECT_EQ(*store.marks().LocalDigest(), DigestOf(AllKeys(blobs)));
}

// A mark for "home" made by a round that left the store level with a bucket holding the same
// keys; the bucket answers with that digest.
struct Marked {
  // MarkConverged wants the store's digest to equal the one before the round XOR the keys pulled.
  // Passing the current digest and nothing pulled meets that at once.
  Marked() {
    CommitEdits(*v.store, 2, kA);
    const Hash32 now = *v.store->marks().LocalDigest();
    EXPECT_TRUE(v.store->marks().MarkConverged("home", now, Hash32{}, now, false));
    bucket.digest = now;
  }
  Vault v;
  FakeBucket bucket;
};

TEST(DocStoreMarks, ABucketCountsAsConvergedOnlyWhileNeitherSideMoved) {
  struct Case {
    std::string name;
    std::function<void(Marked&)> after;
    bool converged;
  };
  // Each entry changes one thing after the mark was made and says whether the mark must still
  // hold.
  const std::vector<Case> cases = {
      {"nothing moved", [](Marked&) {}, true},
      {"another bucket's mark", [](Marked& m) { m.bucket.key = "scope"; }, false},
      {"the bucket moved", [](Marked& m) { m.bucket.digest[0] ^= 1; }, false},
      {"the digest request fails", [](Marked& m) { m.bucket.fails = true; }, false},
      {"a commit here since", [](Marked& m) { CommitEdits(*m.v.store, 1, kB); }, false},
      {"pushed live: both sides gained the keys",
       [](Marked& m) {
         auto keys = CommitEdits(*m.v.store, 2, kB);
         // The commit moved the local digest by these keys and the next line moves the bucket's by
         // the same. The mark holds only if LivePushed shifts both of its recorded digests by that
         // amount too.
         m.v.store->marks().LivePushed("home", keys);
         XorInto(m.bucket.digest, DigestOf(keys));
       },
       true},
      {"pushed live to another bucket",
       [](Marked& m) {
         auto keys = CommitEdits(*m.v.store, 1, kB);
         m.v.store->marks().LivePushed("scope", keys);
         // The bucket did gain the keys, but the push was noted for another name. The mark for
         // "home" keeps its old local digest, which no longer matches the store.
         XorInto(m.bucket.digest, DigestOf(keys));
       },
       false},
      {"a saved mark of another home generation",
       [](Marked& m) {
         ConvergedMarks saved = m.v.store->marks().ConvergedBuckets();
         ++saved.at("home").gen;
         // Forgetting comes first because RestoreConverged does not replace a mark already held;
         // without it the altered generation would never be looked at.
         m.v.store->marks().ForgetConverged();
         m.v.store->marks().RestoreConverged(saved);
       },
       false},
      {"a saved mark of this generation",
       [](Marked& m) {
         ConvergedMarks saved = m.v.store->marks().ConvergedBuckets();
         m.v.store->marks().ForgetConverged();
         m.v.store->marks().RestoreConverged(saved);
       },
       true},
      {"the store was resealed",
       [](Marked& m) { ASSERT_TRUE(m.v.store->ring().ReEncrypt(*m.v.ring).ok()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store and bucket for each case, as the changes would otherwise add up.
    Marked m;
    c.after(m);
    EXPECT_EQ(m.v.store->marks().BucketConverged(m.bucket), c.converged);
  }
  Marked m;
  KeyOnlyBucket no_digest;
  // There is a mark for this bucket's key, so it is the lack of a digest to compare that makes the
  // answer false.
  EXPECT_FALSE(m.v.store->marks().BucketConverged(no_digest));
  EXPECT_TRUE(m.v.store->marks().BucketConverged(m.bucket));
  // A positive answer costs one digest request.
  EXPECT_EQ(m.bucket.asked, 1);
}

TEST(DocStoreMarks, AMarkIsWrittenOnlyWhenTheRoundsPullsAloneMovedTheStore) {
  Marked m;
  DocStore& store = *m.v.store;
  const ConvergedAt first = store.marks().ConvergedBuckets().at("home");
  // A round that pulled one chunk: the store moved by exactly that key.
  Hash32 before = *store.marks().LocalDigest(), pulled{}, remote = m.bucket.digest;
  // This commit plays the part of the pull: its keys go into the pulled digest, so the one before
  // XOR the pulled one equals the store's digest now.
  for (const ChunkKey& k : CommitEdits(store, 1, kB)) XorInto(pulled, KeyDigest(k));
  EXPECT_TRUE(store.marks().MarkConverged("home", before, pulled, remote, false));
  const ConvergedAt second = store.marks().ConvergedBuckets().at("home");
  // The remote digest is recorded as given and not compared with the local one. Here they differ,
  // as the bucket was never given the new chunk.
  EXPECT_EQ(second.remote, remote);
  EXPECT_EQ(second.local, *store.marks().LocalDigest());
  EXPECT_NE(second, first);
  // A commit while the round ran: no mark, the last one stays.
  before = *store.marks().LocalDigest();
  CommitEdits(store, 3, NoteN(3));
  // Nothing was pulled, so the expected level is still the digest before the commit. The mismatch
  // returns false before any mark is set.
  EXPECT_FALSE(store.marks().MarkConverged("home", before, Hash32{}, remote, false));
  EXPECT_EQ(store.marks().ConvergedBuckets().at("home"), second);

  // A saved mark never replaces one made since the vault opened.
  ConvergedAt old = first;
  old.local[5] ^= 0xff;
  // "home" already has a mark and keeps it, while "scope" has none and takes the saved one.
  store.marks().RestoreConverged({{"home", old}, {"scope", old}});
  EXPECT_EQ(store.marks().ConvergedBuckets(), (ConvergedMarks{{"home", second}, {"scope", old}}));
}

// What a power loss leaves of the saved marks, read into a store opened afresh on that disk.
ConvergedMarks RestoredAfterCrash(Vault& v, const std::string& file) {
  v.disk->Crash(/*keep_torn=*/true);
  v.Open();
  // The reopened store starts without marks and without the file's path, so the path must be set
  // before restoring. What is returned can then only come from the file.
  v.store->marks().KeepMarksIn(file);
  auto restored = v.store->marks().RestoreSavedMarks();
  EXPECT_TRUE(restored.ok()) << restored.error().Text();
  return v.store->marks().ConvergedBuckets();
}

TEST(DocStoreMarks, SavedMarksComeBackAtOpenAndGoWithTheMarks) {
  const std::string file = "/v/.tavry/buckets.json";
  Vault v;
  v.store->marks().KeepMarksIn(file);
  ASSERT_TRUE(v.store->marks().RestoreSavedMarks().ok()) << "no file yet is no error";
  CommitEdits(*v.store, 2, kA);
  // The chunks must survive the crash below as well, or the local digest would no longer match the
  // restored mark.
  ASSERT_TRUE(v.store->Flush(kA).ok());
  FakeBucket bucket;
  // Deliberately unlike the local digest: each side is compared with its own recorded value, never
  // with the other side.
  bucket.digest[3] = 7;
  const Hash32 local = *v.store->marks().LocalDigest();
  ASSERT_TRUE(v.store->marks().MarkConverged("home", local, Hash32{}, bucket.digest, false));
  ASSERT_TRUE(v.store->marks().MarkConverged("scope", local, Hash32{}, bucket.digest, false));
  const ConvergedMarks marks = v.store->marks().ConvergedBuckets();
  // MarkConverged saves by itself; the test makes no separate call to write the file.
  EXPECT_EQ(v.disk->ReadFile(file).value(), ConvergedMarksJson(marks));
  EXPECT_EQ(RestoredAfterCrash(v, file), marks);
  EXPECT_TRUE(v.store->marks().BucketConverged(bucket));

  // Resealing forgets the marks, on disk too: the bucket must take the resealed chunks, though
  // both digests still match.
  ASSERT_TRUE(v.store->ring().ReEncrypt(*v.ring).ok());
  EXPECT_TRUE(RestoredAfterCrash(v, file).empty());
  EXPECT_FALSE(v.store->marks().BucketConverged(bucket));

  // A deferred mark that replaces the only saved one leaves nothing saved.
  ASSERT_TRUE(v.store->marks().MarkConverged("home", local, Hash32{}, bucket.digest, false));
  ASSERT_EQ(RestoredAfterCrash(v, file).size(), 1u);
  // The deferred mark takes the place of the saved one in memory and is left out when saving, so
  // the file must lose the old entry instead of keeping it.
  ASSERT_TRUE(v.store->marks().MarkConverged("home", local, Hash32{}, bucket.digest, true));
  EXPECT_TRUE(RestoredAfterCrash(v, file).empty());

  // A file that does not parse restores nothing.
  ASSERT_TRUE(v.disk->ReplaceFile(file, "{\"home\":{\"remote\":[1]}}", 0600).ok());
  v.Open();
  v.store->marks().KeepMarksIn(file);
  auto bad = v.store->marks().RestoreSavedMarks();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "vsync: convergence mark of bucket \"home\" is malformed");
  // The error leaves no partial mark behind, so the next round is a full one.
  EXPECT_TRUE(v.store->marks().ConvergedBuckets().empty());
}

// The device's ring with a capability epoch the test sets.
class EpochRing final : public ChunkSealer {
 public:
  // This wrapper is not a Keyring, so HomeGen gives 0 both when marking and when checking. The
  // generations therefore agree and the epoch alone decides. The wrapped ring is held by reference
  // and must outlive it.
  explicit EpochRing(const ChunkSealer& ring) : ring_(ring) {}
  DeviceID device_id() const override { return ring_.device_id(); }
  base::Result<OpenedChunk> Open(base::ByteSpan sealed, const ChunkKey& key) const override {
    return ring_.Open(sealed, key);
  }
  base::Result<std::vector<uint8_t>> Seal(uint8_t kind, base::ByteSpan payload,
                                          const ChunkKey& key) const override {
    return ring_.Seal(kind, payload, key);
  }
  uint64_t CapabilityEpoch() const override { return epoch; }
  std::atomic<uint64_t> epoch{0};

 private:
  const ChunkSealer& ring_;
};

TEST(DocStoreMarks, ADeferredMarkCountsOnlyWhileTheKeysItWasMadeWithStand) {
  struct Case {
    std::string name;
    uint64_t at_mark, now;
    bool converged;
  };
  // In the last case the epochs are equal, yet an epoch of 0 is refused before the comparison with
  // the mark.
  const std::vector<Case> cases = {
      {"same epoch", 5, 5, true},
      {"the epoch moved", 5, 6, false},
      {"never changed", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vault v;
    EpochRing ring(*v.ring);
    DocStore store(*v.blobs, *v.disk, ring, &v.signer, &v.keys);
    CommitEdits(store, 1, kA);
    FakeBucket bucket;
    bucket.digest = *store.marks().LocalDigest();
    // Set before marking, because MarkConverged stores the epoch it reads at that moment in a
    // deferred mark.
    ring.epoch = c.at_mark;
    ASSERT_TRUE(store.marks().MarkConverged("home", bucket.digest, Hash32{}, bucket.digest, true));
    ring.epoch = c.now;
    EXPECT_EQ(store.marks().BucketConverged(bucket), c.converged);
    EXPECT_TRUE(store.marks().ConvergedBuckets().empty()) << "deferred marks are never saved";
  }
}

TEST(DocStoreMarks, FutilePushesNameTheBucketWithTheLongestRun) {
  Vault v;
  EXPECT_EQ(v.store->marks().FutilePushes(), (std::pair<std::string, int64_t>{"", 0}));
  for (const char* b : {"a", "b", "a"}) v.store->marks().NotePushFutility(b, true);
  EXPECT_EQ(v.store->marks().FutilePushes(), (std::pair<std::string, int64_t>{"a", 2}));
  // A push that was not futile ends the run of "a", which had reached 2, so "b" with its run of 1
  // becomes the longest.
  v.store->marks().NotePushFutility("a", false);
  EXPECT_EQ(v.store->marks().FutilePushes(), (std::pair<std::string, int64_t>{"b", 1}));
  EXPECT_EQ(v.store->marks().FutilePushes(), (std::pair<std::string, int64_t>{"b", 1}))
      << "read only";
}

TEST(ConvergedMarksJson, RoundTripsAndRefusesWhatIsNotAMark) {
  ConvergedAt mark;
  // The bytes run from 255 down to 224 in one digest and from 0 to 31 in the other, so swapped
  // digests or reordered bytes would show.
  for (uint8_t i = 0; i < 32; ++i) {
    mark.remote[i] = uint8_t(255 - i);
    mark.local[i] = i;
  }
  // The largest generation that fits in 16 bits; the list below refuses 65,536.
  mark.gen = 65535;
  // The quote in the name has to be escaped to survive the round trip. "a" is given second but
  // written first, as the next check shows.
  const std::string text = ConvergedMarksJson({{"b\"2", mark}, {"a", ConvergedAt{}}});
  EXPECT_EQ(text.substr(0, 14), "{\"a\":{\"remote\"");
  auto back = ParseConvergedMarks(text);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, (ConvergedMarks{{"b\"2", mark}, {"a", ConvergedAt{}}}));

  std::string thirty_two = "[0";
  for (int i = 1; i < 32; ++i) thirty_two += ",0";
  thirty_two += "]";
  // Dropping four characters removes the bracket, two zeros and a comma. Thirty zeros remain, and
  // the one put in front makes 31.
  const std::string thirty_one = "[0" + thirty_two.substr(4);
  struct Case {
    std::string name, text;
  };
  // Cutting two characters from the full array drops the bracket and its first zero, so the
  // entries with 256 and -1 still have 32 numbers and only the first is out of range.
  const std::vector<Case> bad = {
      {"not JSON", "{\"a\":"},
      {"an array", "[]"},
      {"a digest of 31", "{\"a\":{\"remote\":" + thirty_one + ",\"local\":" + thirty_two + "}}"},
      {"a byte past 255",
       "{\"a\":{\"remote\":[256" + thirty_two.substr(2) + ",\"local\":" + thirty_two + "}}"},
      {"a negative byte",
       "{\"a\":{\"remote\":[-1" + thirty_two.substr(2) + ",\"local\":" + thirty_two + "}}"},
      {"no local digest", "{\"a\":{\"remote\":" + thirty_two + "}}"},
      {"a generation past 65,535",
       "{\"a\":{\"remote\":" + thirty_two + ",\"local\":" + thirty_two + ",\"gen\":65536}}"},
      {"a mark that is a number", "{\"a\":3}"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(ParseConvergedMarks(c.text).ok()) << c.name;
  }
  // The same digests with a generation in range do parse, so the 65,536 entry above is refused for
  // its generation alone.
  auto ok = ParseConvergedMarks("{\"a\":{\"remote\":" + thirty_two + ",\"local\":" + thirty_two +
                                ",\"gen\":3}}");
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->at("a").gen, 3);
}

}  // namespace
}  // namespace tavry::vsync
