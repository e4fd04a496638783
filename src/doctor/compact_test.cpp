// Offline compaction on copies of a vault the program wrote: what it reclaims, that every note
// reads as before, that it keeps off a vault the program holds, and that a crash at any step of
// it loses nothing.
#include "doctor/compact.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "doctor/check.h"
#include "doctor/doctor_test_util.h"
#include "notedoc/note.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/fsys/sim_fs_test_util.h"

namespace tavry::doctor {
namespace {

namespace fs = std::filesystem;

// Each note's body and heads as its store loads them.
std::map<vsync::NoteID, std::string> Notes(const std::string& root, vsync::Fs& disk) {
  vsync::FSBlobStore blobs(root + "/.tavry/sync", disk);
  vsync::KeyringPtr ring = ReadKeyringOnly(root + "/.tavry").value();
  vsync::DocStore store(blobs, disk, *ring, nullptr, nullptr);
  std::map<vsync::NoteID, std::string> out;
  const std::vector<vsync::NoteID> notes = blobs.ListNotes().value();
  for (const vsync::NoteID& note : notes) {
    auto doc = store.Load(note);
    // A note that does not load keeps its error text as its value, so a note that breaks between
    // two readings shows up as a difference in the maps instead of dropping out of them.
    if (!doc.ok()) {
      out[note] = "<" + doc.error().Text() + ">";
      continue;
    }
    auto body = notedoc::Body(*doc);
    std::string said = body.ok() ? *body : "<no body>";
    // The heads go into the compared text too, so a note that kept its body but lost or changed a
    // head still counts as different.
    const vsync::Heads heads = store.HeadsOf(note).value();
    for (const auto& head : heads) said += " " + vsync::ShortHex(head);
    out[note] = said;
  }
  return out;
}

int64_t PackBytes(const std::string& root) {
  int64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root + "/.tavry/sync")) {
    if (e.is_regular_file() && e.path().filename() == "pack") total += int64_t(e.file_size());
  }
  return total;
}

// Gives one stored chunk of each of the first `count` notes a superseded record.
void Supersede(const std::string& root, int count) {
  vsync::FSBlobStore blobs(root + "/.tavry/sync");
  const std::vector<vsync::NoteID> notes = blobs.ListNotes().value();
  for (const vsync::NoteID& note : notes) {
    if (count == 0) return;
    auto keys = blobs.List(note);
    // A note without chunks does not use up `count`, so the callers' expected number holds as long
    // as enough notes have a chunk.
    if (!keys.ok() || keys->empty()) continue;
    // A record under the same key, then the stored one again: the first is superseded.
    const std::vector<uint8_t> bytes = blobs.Get(keys->front()).value();
    std::vector<uint8_t> other = bytes;
    // Flipping every bit of the last byte, 0x0f to 0xf0 for instance, makes the contents differ
    // whatever the byte was, so the first record written is not the stored one over again.
    other.back() ^= 0xff;
    ASSERT_TRUE(blobs.Put(keys->front(), other).ok());
    ASSERT_TRUE(blobs.Put(keys->front(), bytes).ok());
    ASSERT_TRUE(blobs.SyncPack(note).ok());
    --count;
  }
}

TEST(Compact, ReclaimsSupersededRecordsAndKeepsEveryNote) {
  CaseDir dir;
  const std::string root = dir.path() + "/v";
  CopySampleVault(root);
  // A run on the untouched copy first: it must reclaim nothing, so whatever the second run
  // reclaims comes from the records Supersede adds.
  auto none = Compact(root);
  ASSERT_TRUE(none.ok()) << none.error().Text();
  EXPECT_EQ(none->bytes, 0);
  EXPECT_EQ(none->notes, 0);

  const std::map<vsync::NoteID, std::string> before = Notes(root, vsync::OsFs());
  Supersede(root, 3);
  const int64_t grown = PackBytes(root);
  auto done = Compact(root);
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_EQ(done->notes, 3);
  // PackBytes runs after the compaction here, so this compares the reported total with what the
  // pack files really lost on disk.
  EXPECT_EQ(done->bytes, grown - PackBytes(root));
  EXPECT_GT(done->bytes, 0);
  EXPECT_EQ(Notes(root, vsync::OsFs()), before);
  const Report r = Check(root);
  EXPECT_TRUE(r.Healthy()) << ReportJson(r);
}

TEST(Compact, RefusesAVaultTheProgramHoldsAndTouchesNothing) {
  CaseDir dir;
  const std::string root = dir.path() + "/v";
  CopySampleVault(root);
  Supersede(root, 2);
  // Taken after Supersede, so there are records to reclaim and an unchanged tree means the refusal
  // came before any rewriting.
  const auto tree = Tree(root);
  {
    auto held = reconcile::LockVault(root + "/.tavry");
    ASSERT_TRUE(held.ok());
    auto done = Compact(root);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().Text(), kVaultOpenText);
  }
  EXPECT_EQ(Tree(root), tree);

  // Compact reads the keys before it asks for the lock, so with this file gone the error must be
  // the one about the keys.
  fs::remove(root + "/.tavry/device.json");
  auto done = Compact(root);
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(done.error().Text().starts_with("cannot read the vault keys: "))
      << done.error().Text();
}

// The vault's store copied onto a disk that keeps only what was synced.
void CopyOnto(vsync::SimFs& disk, const std::string& root) {
  const std::string sync = root + "/.tavry/sync";
  ASSERT_TRUE(disk.MakeDirs(sync, 0755).ok());
  std::set<std::string> dirs;
  for (const auto& e : fs::recursive_directory_iterator(sync)) {
    if (e.is_directory()) {
      ASSERT_TRUE(disk.MakeDirs(e.path().string(), 0755).ok());
    } else if (e.is_regular_file()) {
      ASSERT_TRUE(
          disk.ReplaceFile(e.path().string(), base::ReadFile(e.path().string()).value(), 0644)
              .ok());
    }
  }
  // Adds every folder from the store up to the root, since a new folder lasts only if its parent
  // is synced as well: /tmp/v/.tavry/sync also gives /tmp/v/.tavry, /tmp/v and /tmp. The path must
  // be absolute, or the loop never meets "/".
  for (std::string at = sync; at != "/"; at = fs::path(at).parent_path().string()) {
    dirs.insert(at);
  }
  dirs.insert("/");
  for (const auto& e : fs::recursive_directory_iterator(sync)) {
    if (e.is_directory()) dirs.insert(e.path().string());
  }
  for (const std::string& d : dirs) ASSERT_TRUE(disk.SyncDir(d).ok());
  // Drops whatever the syncs above did not cover, so the compaction starts from a disk whose whole
  // content is durable.
  disk.Crash(false);
}

TEST(Compact, ACrashAtAnyStepLosesNoNote) {
  CaseDir dir;
  const std::string root = dir.path() + "/v";
  CopySampleVault(root);
  Supersede(root, 2);
  const std::map<vsync::NoteID, std::string> before = Notes(root, vsync::OsFs());
  // Each round copies the vault onto a new disk and crashes one step later than the round before,
  // until a round gets through the whole compaction.
  for (int64_t step = 1;; ++step) {
    SCOPED_TRACE(step);
    vsync::SimFs disk;
    CopyOnto(disk, root);
    ASSERT_EQ(Notes(root, disk).size(), before.size());
    disk.CrashAtStep(step);
    auto done = Compact(root, disk);
    // Compact passes over a note that fails, so its success alone does not prove a full run; both
    // superseded notes must have shrunk as well.
    const bool whole = done.ok() && done->notes == 2;
    // Crashes after the complete run too, so the last round checks that a finished compaction is
    // itself durable.
    disk.Crash(/*keep_torn=*/true);
    EXPECT_EQ(Notes(root, disk), before);
    if (whole) break;
    ASSERT_LT(step, 200) << "the compaction never ran to its end";
  }
}

}  // namespace
}  // namespace tavry::doctor
