// Eviction against a node in memory: what a run lets go of, what it must keep (above all the
// only copy of a file no node holds), keep marks and the usage summary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "base/crypto.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/bucket_link_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// Runs a coordinator over a temporary directory against buckets held in memory, with the clock and
// the disk figures supplied by the fixture, so that ages and shortages are exact. Import leaves an
// attachment's chunks waiting to be sent; Send copies them into a chosen bucket and clears that
// state. Keeping the two apart lets a test make a file that is unsent, sent to the wrong bucket or
// there in part. Evict(false) is the automatic run and FreeUpSpace the forced one; Whole then
// tells whether the bytes are still here.
constexpr int64_t kDay = 24ll * 60 * 60 * 1000;
// Day 1000, so that even the oldest use below, 400 days back, is a positive time. Import reads 0
// as never used, and no computed time may land on it.
constexpr int64_t kNow = 1000 * kDay;

// The node's buckets in memory: the home bucket and those of shared scopes.
struct FakeNode {
  vsync::testing::MemoryBucket home;
  // A scope absent from this map is one the node has no bucket for. Tests add a bucket by
  // indexing; the elements of a std::map do not move when others are added.
  std::map<vsync::ScopeID, vsync::testing::MemoryBucket> scopes;
  // Counts links made, not requests over them.
  std::atomic<int> dials{0};
};

class FakeLink final : public BucketLink {
 public:
  explicit FakeLink(FakeNode& node) : node_(node), home_(node.home) {}
  const std::string& Address() const override { return address_; }
  vsync::BlobPeer& Home() override { return home_; }
  // Makes a scope's peer on the first request and returns the same one afterwards, since
  // try_emplace leaves an existing entry alone. The pointer leads into scope_peers_, whose
  // elements stay put, so it holds for the life of the link. An unknown scope gives null and adds
  // no peer.
  vsync::BlobPeer* Scope(const vsync::ScopeID& scope) override {
    auto it = node_.scopes.find(scope);
    if (it == node_.scopes.end()) return nullptr;
    return &scope_peers_.try_emplace(scope, it->second).first->second;
  }
  void SetQuiet(bool) override {}

 private:
  FakeNode& node_;
  vsync::testing::MemoryPeer home_;
  std::map<vsync::ScopeID, vsync::testing::MemoryPeer> scope_peers_;
  std::string address_ = "node.test";
};

// The dial function keeps a reference to the node and runs later, so the node must outlive the
// links. The address is ignored: whatever is dialled leads to this node.
std::shared_ptr<BucketLinks> LinksTo(FakeNode& node) {
  return std::make_shared<PooledTestLinks>(
      [&node](const std::string&) -> base::Result<std::unique_ptr<BucketLink>> {
        ++node.dials;
        return std::unique_ptr<BucketLink>(std::make_unique<FakeLink>(node));
      });
}

// The same size and seed give the same bytes, as the standard fixes the sequence of mt19937.
// Attachments of equal size and type therefore need different seeds to be different files.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  std::mt19937 gen(seed);
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

class Eviction : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  // Also reopens the vault after c_.reset(): the clock, the disk probe and the links belong to one
  // coordinator object and must be given to each new one. The lambdas read now_ and disk_ when
  // called, so a test changes either without installing them again.
  void Open() {
    c_ = OpenSettled(dir_);
    c_->attachment_policy().SetUseClock([this] { return now_.load(); });
    c_->space().SetDiskProbe(
        [this](const std::string&) { return std::optional<DiskSpace>(disk_); });
    c_->sync().SetBucketLinks(LinksTo(node_));
    c_->sync().cloud().SetCloudURL("node.test");
  }
  // Stores `size` bytes of `media`, used at `used` (0: never).
  vsync::AssetRef Import(size_t size, const std::string& media, int64_t used, uint32_t seed) {
    std::istringstream in(Noise(size, seed));
    const vsync::AssetRef ref = c_->assets().ImportAsset(in, media).value();
    if (used != 0) {
      // The touch is recorded at the clock's time, so the clock goes back to `used` for the call
      // and returns to kNow, from where the runs judge age.
      now_ = used;
      c_->attachment_policy().TouchAsset(ref);
      now_ = kNow;
    }
    return ref;
  }
  // The attachment's chunks sent: copied into `bucket` and no longer waiting, except `skip`.
  void Send(const vsync::AssetRef& ref, vsync::testing::MemoryBucket& bucket,
            std::optional<vsync::ChunkKey> skip = std::nullopt) {
    std::vector<vsync::ChunkKey> sent;
    for (const vsync::ChunkKey& key : Inside(*c_).docs().unsent().UnsentKeys()) {
      // The waiting list spans the whole vault; chunks of other attachments stay on it.
      if (key.note != vsync::AssetIDOf(ref)) continue;
      // With no `skip` the comparison holds for every key and all are copied. A skipped key is
      // still marked as sent below, so the device believes the node has it and only asking the
      // node shows the gap.
      if (key != skip) bucket.chunks[key] = Inside(*c_).docs().ChunkBytes(key).value();
      sent.push_back(key);
    }
    Inside(*c_).docs().unsent().Sent(sent);
  }
  vsync::AssetRef Sent(size_t size, const std::string& media, int64_t used, uint32_t seed) {
    const vsync::AssetRef ref = Import(size, media, used, seed);
    Send(ref, node_.home);
    return ref;
  }
  bool Whole(const vsync::AssetRef& ref) { return c_->assets().HasAssetWhole(ref); }

  TestDir dir_;
  FakeNode node_;
  std::atomic<int64_t> now_{kNow};
  DiskSpace disk_{50, 100};  // never short unless a test makes it so
  // Declared last and so destroyed first: its callbacks read now_, disk_ and node_.
  std::unique_ptr<Coordinator> c_;
};

TEST_F(Eviction, ShortfallAndDueAsTables) {
  constexpr uint64_t kGB = 1'000'000'000;
  // The figures fit a threshold of a tenth of the disk: 10 GB of 100 GB, less the 9.5 GB free,
  // leaves 500'000'000 short. Exactly a tenth free is no shortage, and neither is a disk of size
  // zero or a probe without an answer.
  const struct {
    std::optional<DiskSpace> space;
    uint64_t short_by;
  } disks[] = {
      {DiskSpace{9'500'000'000, 100 * kGB}, 500'000'000},
      {DiskSpace{10 * kGB, 100 * kGB}, 0},
      {DiskSpace{0, 0}, 0},
      {std::nullopt, 0},
  };
  for (const auto& d : disks) {
    c_->space().SetDiskProbe([&](const std::string&) { return d.space; });
    EXPECT_EQ(c_->space().DiskShortBy(), d.short_by);
  }
  // A run is due a full day after the last one, the exact day included. A short disk brings it
  // forward, though not at once: 23 hours is enough then, 30 minutes (1'800'000 ms) is not.
  const struct {
    int64_t since;
    bool short_disk;
    bool due;
  } dues[] = {
      {23 * 3'600'000, false, false}, {23 * 3'600'000, true, true}, {1'800'000, true, false},
      {1'800'000, false, false},      {kDay, false, true},
  };
  for (const auto& d : dues) {
    c_->space().SetDiskProbe([&](const std::string&) {
      return std::optional<DiskSpace>(DiskSpace{d.short_disk ? 1u : 50u, 100});
    });
    // Each row starts from a run at kNow, so `since` counts from the same point and no row
    // inherits the last run of another.
    now_ = kNow;
    ASSERT_TRUE(c_->space().FreeUpSpace().ok());  // records kNow as the last run
    EXPECT_EQ(c_->space().EvictDue(kNow + d.since), d.due) << d.since << " " << d.short_disk;
  }
  // A last argument of -1 turns automatic runs off, however long ago the last one was.
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(false, false, -1).ok());
  EXPECT_EQ(c_->space().EvictionOff(), "never");
  EXPECT_FALSE(c_->space().EvictDue(kNow + 2 * kDay));
  // The setting goes back first, so that the refusals below come from the vault having no cloud
  // node. The forced run reports that as an error instead of returning 0 bytes freed.
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(false, false, 0).ok());
  c_->sync().cloud().SetCloudURL("");
  EXPECT_FALSE(c_->space().EvictDue(kNow + 2 * kDay));
  EXPECT_EQ(c_->space().FreeUpSpace().error().Text(),
            "a share link needs a cloud node; this vault has none");
}

TEST_F(Eviction, ARunLetsGoOnlyOfWhatTheNodeHoldsWhole) {
  // The one attachment the automatic run may take: long unused, sent, and complete in the home
  // bucket. Its 1'048'576 bytes are the 1 MB of the log line.
  const vsync::AssetRef old_sent = Sent(1 << 20, "image/png", kNow - 100 * kDay, 1);
  // Without a recorded use there is no age to judge, so the automatic run leaves it and the forced
  // one takes it.
  const vsync::AssetRef never_used = Sent(1000, "image/png", 0, 2);
  // The only copy of the file: no node holds it, as it never left or the node lost it.
  const vsync::AssetRef unsent = Import(2000, "image/png", kNow - 200 * kDay, 3);
  const vsync::AssetRef lost = Import(3000, "application/zip", kNow - 200 * kDay, 4);
  Send(lost, node_.scopes[vsync::ScopeID{}]);  // sent elsewhere: the home bucket lacks it
  // Five bytes over 1 MiB make a second piece, and the manifest gives the name of that piece so
  // that it can be left out at the node.
  const vsync::AssetRef two_pieces = Import((1 << 20) + 5, "video/mp4", kNow - 300 * kDay, 5);
  const vsync::AssetManifest pieces =
      Inside(*c_).docs().assets().AssetManifestOf(two_pieces).value();
  // The rest of the file arrives, so a check that stopped at the first chunk found would wrongly
  // let this one go.
  Send(two_pieces, node_.home, vsync::ChunkKey{vsync::AssetIDOf(two_pieces), pieces.pieces[1]});
  // These two are the longest unused here and complete at the node, so their media types are what
  // keeps them. The forced run spares them as well: its 1000 bytes are never_used alone.
  const vsync::AssetRef text = Sent(500, std::string(kPageTextMediaType), kNow - 400 * kDay, 6);
  const vsync::AssetRef thumb = Sent(500, std::string(kThumbMediaType), kNow - 400 * kDay, 7);

  LogCapture log;
  auto freed = c_->space().Evict(false);
  ASSERT_TRUE(freed.ok()) << freed.error().Text();
  EXPECT_EQ(*freed, 1 << 20);
  EXPECT_NE(log.Text().find("[assets] let 1 MB of unused attachments go; they come back when "
                            "needed"),
            std::string::npos);
  EXPECT_FALSE(Whole(old_sent));
  // The manifest outlives the pieces, so the vault still knows what the attachment consists of.
  EXPECT_TRUE(Inside(*c_).docs().assets().AssetManifestOf(old_sent).ok());
  for (const vsync::AssetRef& ref : {never_used, unsent, lost, two_pieces, text, thumb}) {
    EXPECT_TRUE(Whole(ref)) << vsync::ShortHex(ref);
  }
  EXPECT_EQ(Inside(*c_).docs().assets().AssetManifestOf(two_pieces).value().pieces.size(), 2u);

  // Forced: the never used one too, still none the node misses, and the unsent one survives a
  // restart that comes before any round.
  ASSERT_EQ(c_->space().FreeUpSpace().value(), 1000);
  EXPECT_FALSE(Whole(never_used));
  // The old coordinator has to be gone before Open: assigning over it would start the new one on
  // the same directory while the old one still ran.
  c_.reset();
  Open();
  Send(unsent, node_.home);  // the node has it, but this device still owes it
  // The home bucket now has every chunk, so the node's answer alone would allow the release. Being
  // queued to send again is what holds the file back.
  ASSERT_TRUE(Inside(*c_).docs().assets().ResendAsset(unsent).ok());
  EXPECT_EQ(c_->space().FreeUpSpace().value(), 0);
  for (const vsync::AssetRef& ref : {unsent, lost, two_pieces}) EXPECT_TRUE(Whole(ref));
  EXPECT_EQ(c_->space().EvictDue(kNow + 3'600'000), false);  // the run's time survived the restart
}

TEST_F(Eviction, AlwaysKeepsPicturesUpTo16MiBOutOfAutomaticRuns) {
  const int64_t old = kNow - 100 * kDay;
  // 16 << 20 is 16'777'216 bytes, the largest picture that is kept; the next one is a single byte
  // larger and goes.
  const vsync::AssetRef at_limit = Sent(16 << 20, "image/jpeg", old, 1);
  const vsync::AssetRef past = Sent((16 << 20) + 1, "image/jpeg", old, 2);
  const vsync::AssetRef page = Sent(1000, std::string(kPageMediaType), old, 3);
  const vsync::AssetRef pdf = Sent(1000, "application/pdf", old, 4);
  ASSERT_TRUE(c_->attachment_policy().SetAttachmentPolicy(true, false, 0).ok());
  // 16'777'217 for the picture past the limit and 1000 for the PDF. The page counts as a picture
  // and stays.
  EXPECT_EQ(c_->space().Evict(false).value(), (16 << 20) + 1 + 1000);
  EXPECT_TRUE(Whole(at_limit));
  EXPECT_TRUE(Whole(page));
  EXPECT_FALSE(Whole(past));
  EXPECT_FALSE(Whole(pdf));
  // The forced run does not heed the setting: it takes the two that were left, 16'777'216 and 1000
  // bytes.
  EXPECT_EQ(c_->space().FreeUpSpace().value(), (16 << 20) + 1000);
  EXPECT_FALSE(Whole(at_limit));
}

TEST_F(Eviction, ASharedAttachmentIsAskedOfTheBucketItCameFrom) {
  vsync::ScopeID scope{};
  scope.fill(7);
  const vsync::AssetRef recorded = Import(100, "image/png", kNow - 100 * kDay, 1);
  const vsync::AssetRef unrecorded = Import(200, "image/png", kNow - 100 * kDay, 2);
  Send(recorded, node_.scopes[scope]);
  Send(unrecorded, node_.scopes[scope]);
  // Both files lie in the shared bucket alone. The recorded scope directs the question there;
  // without a record the home bucket is asked, which lacks the pieces, so the second file must
  // stay.
  c_->assets().RecordAssetScope(recorded, scope);
  c_->assets().RecordAssetScope(unrecorded,
                                Inside(*c_).keyring().HomeScope());  // the home scope: nothing kept
  EXPECT_EQ(c_->space().Evict(false).value(), 100);
  EXPECT_FALSE(Whole(recorded));
  EXPECT_TRUE(Whole(unrecorded));
  // One link serves the whole run, whichever buckets it asks.
  EXPECT_EQ(node_.dials, 1);
}

// A released attachment's copy at the node may be gone already: the pieces here are the last, so
// no run takes them, and none takes anything while the log that names them cannot be read.
TEST_F(Eviction, WhatTheReleasedLogNamesStaysAndAnUnreadableLogStopsTheRun) {
  const int64_t old = kNow - 100 * kDay;
  const vsync::AssetRef released = Sent(100, "image/png", old, 1);
  const vsync::AssetRef unused = Sent(200, "image/png", old, 2);
  // As another device's purge arrives in the store; not applied, so nothing is set aside. The
  // opening's own pass over the released log must be over first, or it would apply it.
  Inside(*c_).context().handlers.WaitIdle();
  auto log = Inside(*c_).docs().Load(vsync::kMetaNoteID);
  ASSERT_TRUE(log.ok()) << log.error().Text();
  ASSERT_TRUE(notedoc::AddReleased(*log, {base::Hex(released)}, kNow - kDay).ok());
  ASSERT_TRUE(Inside(*c_).docs().Commit(*log, vsync::kMetaNoteID).ok());
  // Both files are equally old and complete at the node, so the entry in the log is the one thing
  // that separates them.
  EXPECT_EQ(c_->space().FreeUpSpace().value(), 200);
  EXPECT_TRUE(Whole(released));
  EXPECT_FALSE(Whole(unused));

  // The log's pack stops reading (a folder stands in its place) and the vault opens again.
  const vsync::AssetRef fresh = Sent(800, "image/png", old, 3);
  const std::string pack =
      Inside(*c_).docs().blobs().root() + "/docs/" + vsync::NoteHex(vsync::kMetaNoteID) + "/pack";
  // Closed before the pack is moved, so that the next coordinator has to read the log from disk.
  c_.reset();
  // With a folder in its place the pack fails to read, which is not the same as a log that is
  // merely absent and could pass for one naming nothing.
  ASSERT_EQ(rename(pack.c_str(), (pack + ".away").c_str()), 0);
  ASSERT_EQ(mkdir(pack.c_str(), 0755), 0);
  Open();
  // `fresh` would otherwise qualify with its 800 bytes. The run still succeeds and reports 0,
  // without an error.
  EXPECT_EQ(c_->space().FreeUpSpace().value(), 0);
  EXPECT_TRUE(Whole(fresh));
  EXPECT_TRUE(Whole(released));
}

TEST_F(Eviction, KeepMarksAndTheUsageSummary) {
  const int64_t old = kNow - 100 * kDay;
  // The sizes double from one to the next, so a sum tells which attachments it counts: 500 can
  // only be 100 + 400.
  const vsync::AssetRef a = Sent(100, "image/png", old, 1);
  const vsync::AssetRef b = Sent(200, "application/pdf", old, 2);
  const vsync::AssetRef c = Sent(400, "audio/ogg", old, 3);
  const vsync::AssetRef d = Sent(800, "application/zip", old, 4);
  auto embed = [](const vsync::AssetRef& ref) {
    return "![x](tavry-asset:" + base::Hex(ref) + ".png)\n";
  };
  ASSERT_TRUE(c_->edits().CreateNote("Trips/Rome/day.md", embed(a)).ok());
  ASSERT_TRUE(c_->edits().CreateNote("Trips.md", embed(b)).ok());
  ASSERT_TRUE(c_->edits().CreateNote("Other/x.md", embed(c)).ok());
  // A note's reference text is made in the background, and the marks below count what the notes
  // embed, so the test waits for the last note created.
  ASSERT_TRUE(Eventually([&] {
    auto note = Inside(*c_).index().IDForPath("Other/x.md");
    return note && c_->notes().ProjectionRefText(*note).has_value();
  }));

  // Marking a path where no note or folder stands fails; the mark is not stored for later.
  EXPECT_TRUE(
      base::Is(c_->space().SetKeptOnDevice("Nowhere.md", false, true).error(), ErrNoDocument));
  EXPECT_TRUE(base::Is(c_->space().SetKeptOnDevice("Nowhere", true, true).error(), ErrNoDocument));
  ASSERT_TRUE(c_->space().SetKeptOnDevice("Trips", true, true).ok());
  // Marking again succeeds and changes nothing: the folder list below has one entry, which is the
  // folder's id and not its path.
  ASSERT_TRUE(c_->space().SetKeptOnDevice("Trips", true, true).ok());
  ASSERT_TRUE(c_->space().SetKeptOnDevice("Other/x.md", false, true).ok());
  EXPECT_EQ(c_->space().KeptOnDevice().folders,
            std::vector<std::string>{c_->folders().FolderIDAt("Trips")});
  EXPECT_TRUE(c_->space().IsKeptOnDevice("Trips", true));
  EXPECT_TRUE(c_->space().IsKeptOnDevice("Other/x.md", false));
  EXPECT_FALSE(c_->space().IsKeptOnDevice("Trips.md", false));
  EXPECT_EQ(c_->space().KeptAssets(),
            (std::set<vsync::AssetRef>{a, c}));  // not Trips.md's, beside it
  // The picture, the PDF, the audio and the zip by size, then the total under keep marks: 100 +
  // 400.
  EXPECT_EQ(c_->space().AttachmentUsage().value(), (AttachmentUsage{100, 200, 400, 800, 500}));

  // The forced run honours the marks too, and takes the PDF beside the folder and the zip that no
  // note embeds.
  EXPECT_EQ(c_->space().FreeUpSpace().value(), 200 + 800);
  EXPECT_FALSE(Whole(d));
  EXPECT_TRUE(Whole(a));
  EXPECT_TRUE(Whole(c));
  ASSERT_TRUE(c_->space().SetKeptOnDevice("Other/x.md", false, false).ok());
  EXPECT_TRUE(c_->space().KeptOnDevice().notes.empty());
  // Only the unmarked note's audio goes; the picture stays through the mark on its folder.
  EXPECT_EQ(c_->space().FreeUpSpace().value(), 400);
}

TEST(EvictionPlainFiles, NeverRemovesFilesOfThePlainFolder) {
  TestDir dir;
  PlainFilesOn(dir);
  auto c = OpenSettled(dir);
  // A node is set, so the refusals below come from the plain folder and not from the lack of a
  // node.
  c->sync().cloud().SetCloudURL("node.test");
  EXPECT_EQ(c->space().EvictionOff(), "plainfiles");
  EXPECT_FALSE(c->space().EvictDue(kNow));
  EXPECT_TRUE(base::Is(c->space().FreeUpSpace().error(), ErrEvictPlainFiles));
}

}  // namespace
}  // namespace tavry::reconcile
