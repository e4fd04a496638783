// The in-app check and repair on open vaults: without a node, against the dev node, against a node
// that never answers, and on a vault damaged on disk.
#include "doctor/in_app.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/clock.h"
#include "base/fs.h"
#include "doctor/report.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/header.h"
#include "reconcile/bucketpeer/cloud_bucket_link.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/sync/sync_state.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/docstore/chunk_ingest.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::doctor {
namespace {

using reconcile::CheckDoor;
using reconcile::Coordinator;
using reconcile::TestDir;

std::vector<std::string> KindsOf(const Report& r) {
  std::vector<std::string> out;
  for (const Finding& f : r.findings) out.push_back(f.kind);
  return out;
}

bool Has(const Report& r, const std::string& kind) {
  const auto kinds = KindsOf(r);
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

vsync::HeldChange WaitingOn(const vsync::NoteID& note, vsync::Heads waits) {
  return {{note, vsync::Hash32{9}}, "unsigned", std::move(waits), "its parent is missing"};
}

// A check whose clock says `now_ms`.
InAppOptions At(int64_t now_ms) {
  InAppOptions o;
  o.now_ms = [now_ms] { return now_ms; };
  return o;
}

// A check on the system clock that counts its checks in `checks`: each reads the clock once.
InAppOptions Counting(int& checks) {
  InAppOptions o;
  o.now_ms = [&checks] {
    ++checks;
    return base::NowUnixMillis();
  };
  return o;
}

const vsync::Hash32 kNowhere = {0xde, 0xad, 0xbe, 0xef, 1};

TEST(InAppCheck, AVaultWithoutANodeIsNeverAuditedAtOne) {
  TestDir dir;
  reconcile::PlainFilesOn(dir);
  reconcile::Save(dir, "a.md", "# A\n");
  ASSERT_TRUE(reconcile::OpenSettled(dir)->Close().ok());
  // Opened again over a store closed clean, whose written index it trusts.
  auto c = reconcile::OpenSettled(dir);
  ASSERT_TRUE(CheckDoor::Blobs(*c).Trusted());
  // Asked while the check runs (its audits read the clock).
  bool trusted_while_checked = true;
  InAppOptions later;
  later.now_ms = [&] {
    trusted_while_checked = CheckDoor::Blobs(*c).Trusted();
    return base::NowUnixMillis() + 3600 * 1000;
  };
  auto r = CheckVault(*c, later);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  ASSERT_TRUE(r->checked) << r->error;
  EXPECT_FALSE(trusted_while_checked);
  EXPECT_FALSE(r->node_audited);
  EXPECT_FALSE(Has(*r, "not-at-node")) << ReportJson(*r);
  EXPECT_FALSE(Has(*r, "only-at-node")) << ReportJson(*r);
  // Trusted again once it ended: the state on disk is marked clean, so the next opening reads the
  // saved index instead of every pack.
  EXPECT_NE(base::ReadFile(dir.hidden() + "/sync/store.state").value().find("\"clean\":true"),
            std::string::npos);

  const vsync::NoteID note{1};
  EXPECT_EQ(AskBucketAboutHeld(*c, {WaitingOn(note, {})}, note),
            "they wait on no parent, so what decides them is a key or a member entry rather than "
            "a chunk");
  EXPECT_EQ(
      AskBucketAboutHeld(*c, {WaitingOn(note, {kNowhere}), WaitingOn(note, {kNowhere})}, note),
      "waiting on 1 chunk(s); this vault names no node, so nothing else can be holding them");

  // The vault's manifest moved on to a generation this device's key has not reached.
  vsync::DocStore& docs = CheckDoor::Docs(*c);
  crdt::Doc home = docs.Load(vsync::kHomeManifestID).value();
  const int64_t here = CheckDoor::Ring(*c).HomeKey().gen;
  ASSERT_TRUE(notedoc::SetKeyGen(home, here + 2).value());
  ASSERT_TRUE(docs.Commit(home, vsync::kHomeManifestID).ok());
  auto behind = CheckVault(*c);
  ASSERT_TRUE(behind.ok()) << behind.error().Text();
  std::vector<Finding> generation;
  std::copy_if(behind->findings.begin(), behind->findings.end(), std::back_inserter(generation),
               [](const Finding& f) { return f.kind == "generation-behind"; });
  ASSERT_EQ(generation.size(), 1u) << ReportJson(*behind);
  EXPECT_EQ(generation[0].note, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_EQ(generation[0].detail,
            "this device's key is at generation " + std::to_string(here) +
                " and the vault's manifest says the vault is at " + std::to_string(here + 2) +
                "; until recovery takes it up, this device reads and writes a bucket the others "
                "have left");

  // A repair plans nothing for it and checks once, giving the first check's findings.
  int checks = 0;
  auto repaired = RepairVault(*c, Counting(checks));
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  EXPECT_TRUE(repaired->attempted.empty());
  EXPECT_TRUE(repaired->failed.empty());
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(repaired->remaining, behind->findings);
  ASSERT_TRUE(c->Close().ok());
}

std::vector<std::string> DetailsOf(const Report& r, const std::string& kind) {
  std::vector<std::string> out;
  for (const Finding& f : r.findings) {
    if (f.kind == kind) out.push_back(f.detail);
  }
  return out;
}

// A check that cannot read the store still ends its distrust of the written index: written to
// afterwards, the store is marked clean again as the vault closes, which a store still being
// checked never does.
TEST(InAppCheck, AFailedCheckTrustsTheIndexAgain) {
  TestDir dir;
  reconcile::PlainFilesOn(dir);
  reconcile::Save(dir, "a.md", "# A\n");
  auto c = reconcile::OpenSettled(dir);
  const std::string docs = dir.hidden() + "/sync/docs";
  std::filesystem::rename(docs, docs + ".away");
  std::filesystem::create_directory_symlink("docs", docs);  // a loop
  auto r = CheckVault(*c);
  std::filesystem::remove(docs);
  std::filesystem::rename(docs + ".away", docs);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_FALSE(r->checked);
  EXPECT_TRUE(r->error.starts_with("cannot read the document store: ")) << r->error;

  ASSERT_TRUE(c->edits().CreateNote("b.md", "# B\n").ok());
  c->Checkpoint();
  const std::string state = dir.hidden() + "/sync/store.state";
  ASSERT_NE(base::ReadFile(state).value().find("\"clean\":false"), std::string::npos);
  ASSERT_TRUE(c->Close().ok());
  EXPECT_NE(base::ReadFile(state).value().find("\"clean\":true"), std::string::npos);
}

// A change sealed for another note is held, neither applied nor refused; the check names it with
// what it waits on.
TEST(InAppCheck, AHeldChangeIsNamedWithWhatItWaitsOn) {
  TestDir dir;
  auto c = reconcile::OpenSettled(dir);
  const vsync::NoteID sealed_for{0x11}, arrived_as{0x22};
  const vsync::Hash32 hash{0xca, 0xfe, 0xf0, 0x0d, 3};
  auto chunk = CheckDoor::Ring(*c).Seal(vsync::kKindChange, std::vector<uint8_t>{1, 2, 3},
                                        {sealed_for, hash});
  ASSERT_TRUE(chunk.ok()) << chunk.error().Text();
  (void)CheckDoor::Docs(*c).ingest().Ingest(*chunk, {arrived_as, hash});
  auto r = CheckVault(*c);
  ASSERT_TRUE(r.ok() && r->checked);
  EXPECT_EQ(DetailsOf(*r, "changes-held"),
            std::vector<std::string>{
                "1 change(s) held, neither applied nor refused; the first, cafef00d sealed by "
                "unsigned: sealed under a key this device does not hold — they wait on no parent, "
                "so what decides them is a key or a member entry rather than a chunk"})
      << ReportJson(*r);
  ASSERT_TRUE(c->Close().ok());
}

// A note whose history has a hole here, with its cut owed while another device of the vault has
// not caught up: the check's finding says what the cut waits for.
TEST(InAppCheck, AHoledHistorySaysWhatItsOwedCutWaitsFor) {
  TestDir dir;
  auto c = reconcile::OpenSettled(dir);
  ASSERT_TRUE(c->edits().CreateNote("n.md", "one\n").ok());
  const vsync::NoteID note = *vsync::ParseNoteIDHex(*c->notes().IDForPath("n.md"));
  vsync::DocStore& docs = CheckDoor::Docs(*c);
  const std::vector<vsync::ChunkKey> first = *docs.ChunkKeysOf(note);
  ASSERT_TRUE(c->edits().SetNoteBody("n.md", "one\ntwo\n").ok());
  const std::vector<vsync::ChunkKey> second = *docs.ChunkKeysOf(note);
  ASSERT_TRUE(c->edits().SetNoteBody("n.md", "one\ntwo\nthree\n").ok());
  // The second write's change leaves the store; the third builds on it.
  for (const vsync::ChunkKey& k : second) {
    if (std::find(first.begin(), first.end(), k) == first.end()) {
      ASSERT_TRUE(CheckDoor::Blobs(*c).Delete(k).ok());
    }
  }
  ASSERT_FALSE(docs.thinning().HistoryHoles(note).empty());

  // Another device of the vault, seen just now, has not yet held the cut.
  ASSERT_TRUE(c->records().SetVaultCloudURL("127.0.0.1:1").ok());
  crdt::Doc home = docs.Load(vsync::kHomeManifestID).value();
  const notedoc::ObjId devices = notedoc::MapObj(home, crdt::kRootObjId, "devices", true)->obj;
  const notedoc::ObjId laptop = notedoc::MapObj(home, devices, std::string(32, 'b'), true)->obj;
  home.Put(laptop, "user", crdt::NewStr("u"));
  home.Put(laptop, "name", crdt::NewStr("Laptop"));
  home.Put(laptop, "seenAt", crdt::NewInt(base::NowUnixMillis()));
  home.Put(laptop, "addedAt", crdt::NewInt(1));
  home.Commit("scope.membership", 1);
  ASSERT_TRUE(docs.Commit(home, vsync::kHomeManifestID).ok());
  ASSERT_FALSE(c->owed_cuts().RequestCut("holes", note).value()) << "owed, not made";
  const std::string owed = c->owed_cuts().Detail(note);
  ASSERT_FALSE(owed.empty());

  auto r = CheckVault(*c);
  ASSERT_TRUE(r.ok() && r->checked);
  const std::vector<std::string> holes = DetailsOf(*r, "history-hole");
  ASSERT_EQ(holes.size(), 1u) << ReportJson(*r);
  EXPECT_TRUE(holes[0].ends_with("until they are back" + owed)) << holes[0];
  ASSERT_TRUE(c->Close().ok());
}

// However many peers the sync state holds apart, the check names the one it shows, once.
TEST(InAppCheck, ThePeerShownApartIsNamedOnce) {
  TestDir dir;
  auto c = reconcile::OpenSettled(dir);
  reconcile::SyncStateTrack& state = c->sync().rounds().state();
  // Both shown; between equal ranks the book keeps the one it met first, the lower id.
  const vsync::DeviceID peer{0xab}, other{0xf0};
  const auto seen = c->sync().clock().Now() - std::chrono::seconds(600);
  struct Case {
    reconcile::Apart apart;
    std::string detail;
  } cases[] = {
      {{"Laptop", 5, 4, true, false},
       "device Laptop is at key generation 5 and this device, at 4, was not given that key: "
       "the two sync with different copies of the vault"},
      {{"abcd0102", 3, 4, false, false},
       "device abcd0102 is still at key generation 3, behind this device's 4: the two sync with "
       "different copies of the vault until it catches up"},
      {{"", 0, 4, true, true},
       "this copy of the vault runs as a device your person set records as removed, so no new key "
       "will reach it: take the vault off this device and fetch it again from another of your "
       "devices"},
  };
  state.NoteApart(reconcile::Apart{"Phone", 2, 4, false, false}, seen, other);
  for (const Case& k : cases) {
    state.NoteApart(k.apart, seen, peer);
    auto r = CheckVault(*c);
    ASSERT_TRUE(r.ok() && r->checked);
    EXPECT_EQ(DetailsOf(*r, "devices-apart"), std::vector<std::string>{k.detail});
  }
  state.NoteApart(std::nullopt, seen, peer);
  state.NoteApart(std::nullopt, seen, other);
  auto none = CheckVault(*c);
  ASSERT_TRUE(none.ok() && none->checked);
  EXPECT_TRUE(DetailsOf(*none, "devices-apart").empty()) << ReportJson(*none);
  ASSERT_TRUE(c->Close().ok());
}

class InAppNode : public reconcile::testing::TwoVaults {
 protected:
  // The note's chunk hashes as the node lists them.
  std::vector<vsync::Hash32> AtNode(const vsync::NoteID& note) {
    std::vector<vsync::Hash32> out;
    const std::vector<vsync::ChunkKey> keys = HomeOf(*a_)->Keys(note).value();
    for (const vsync::ChunkKey& k : keys) out.push_back(k.hash);
    return out;
  }
};

TEST_F(InAppNode, NotesOlderThanTenMinutesWithUnpushedChangesAreNotAtTheNode) {
  ASSERT_TRUE(a_->edits().CreateNote("Pushed.md", "# Pushed\n").ok());
  a_->Checkpoint();
  ASSERT_TRUE(Round(*a_).ok());
  // A chunk file under the all-zero hash beside the pushed note's pack, which no node lists.
  const vsync::NoteID pushed = *vsync::ParseNoteIDHex(*a_->notes().IDForPath("Pushed.md"));
  ASSERT_TRUE(a_->Close().ok());
  std::ofstream(a_dir_.hidden() + "/sync/docs/" + vsync::NoteHex(pushed) + "/" +
                std::string(64, '0') + ".chunk")
      << "zero";
  a_ = Open(a_dir_);
  const auto listed = CheckDoor::Blobs(*a_).List(pushed).value();
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(),
                          [](const vsync::ChunkKey& k) { return vsync::IsZero(k.hash); }));
  // Written after the round: its chunks are here only.
  ASSERT_TRUE(a_->edits().CreateNote("Local.md", "# Local\n").ok());
  a_->Checkpoint();

  const int64_t now = base::NowUnixMillis();
  for (const auto& [minutes, reported] : {std::pair{9, false}, std::pair{11, true}}) {
    SCOPED_TRACE(minutes);
    auto r = CheckVault(*a_, At(now + minutes * 60 * 1000));
    ASSERT_TRUE(r.ok()) << r.error().Text();
    ASSERT_TRUE(r->checked) << r->error;
    EXPECT_TRUE(r->node_audited);
    std::vector<std::string> paths;
    for (const Finding& f : r->findings) {
      if (f.kind == "not-at-node") paths.push_back(f.path);
    }
    EXPECT_EQ(paths, reported ? std::vector<std::string>{"Local.md"} : std::vector<std::string>{})
        << ReportJson(*r);
  }
}

TEST_F(InAppNode, HeldChangesAreExplainedByWhatTheNodeHolds) {
  ASSERT_TRUE(a_->edits().CreateNote("Pushed.md", "# Pushed\n").ok());
  a_->Checkpoint();
  ASSERT_TRUE(Round(*a_).ok());
  const vsync::NoteID note = *vsync::ParseNoteIDHex(*a_->notes().IDForPath("Pushed.md"));
  const std::vector<vsync::Hash32> there = AtNode(note);
  ASSERT_FALSE(there.empty());

  reconcile::NodeBuckets& links = CheckDoor::Links(*a_);
  const std::string node = CheckDoor::CloudDial(*a_);
  // Nothing idle to ask on: the question never dials, and changes waiting on no parent need no
  // link at all.
  links.DropIdleLinks();
  EXPECT_EQ(AskBucketAboutHeld(*a_, {WaitingOn(note, {kNowhere})}, note),
            "waiting on 1 chunk(s); whether the node holds them is unknown, because no link was "
            "free to ask on");
  EXPECT_EQ(AskBucketAboutHeld(*a_, {WaitingOn(note, {})}, note),
            "they wait on no parent, so what decides them is a key or a member entry rather than "
            "a chunk");

  const auto ask = [&](vsync::Heads waits) {
    links.ReleaseBucketLink(links.HoldBucketLink(node));
    return AskBucketAboutHeld(*a_, {WaitingOn(note, std::move(waits))}, note);
  };
  EXPECT_EQ(ask({kNowhere}),
            "the node holds none of the 1 chunk(s) they wait on (deadbeef…): whoever wrote the "
            "change never pushed its parent, so no round can end this wait");
  EXPECT_EQ(ask({kNowhere, there.front()}),
            "the node holds 1 of the chunk(s) they wait on and not 1 (deadbeef…), so part of "
            "this wait cannot end by syncing");
  EXPECT_EQ(ask({there.front()}),
            "the node holds all 1 chunk(s) they wait on, so this device is not fetching what it "
            "is entitled to");

  // The idle link's node gone: the question fails on it and says why.
  links.ReleaseBucketLink(links.HoldBucketLink(node));
  node_->Kill(SIGTERM);
  const std::string unasked = AskBucketAboutHeld(*a_, {WaitingOn(note, {kNowhere})}, note);
  const std::string said =
      "waiting on 1 chunk(s); the node could not be asked whether it holds them: ";
  EXPECT_TRUE(unasked.starts_with(said)) << unasked;
  EXPECT_GT(unasked.size(), said.size()) << "no reason given";
}

// A node that takes connections and never says a word.
class SilentNode {
 public:
  SilentNode() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    accepting_ = std::thread([this] {
      for (;;) {
        const int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        std::lock_guard lock(mu_);
        conns_.push_back(conn);
      }
    });
  }
  ~SilentNode() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accepting_.join();
    HangUp();
  }
  // "tls" fails the dial within its handshake's 4 s; "tcp" connects at once and then waits on
  // the node's answers.
  std::string Address(const std::string& scheme = "tls") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int Taken() {
    std::lock_guard lock(mu_);
    return static_cast<int>(conns_.size());
  }
  // Whether every connection taken was closed by the dialler within `limit`, whatever it wrote.
  bool AllClosedByPeerWithin(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::lock_guard lock(mu_);
    for (int conn : conns_) {
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{conn, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[512];
        if (::recv(conn, buf, sizeof buf, 0) <= 0) break;
      }
    }
    return true;
  }
  // Closes every connection taken, so that whoever waits on one learns it failed.
  void HangUp() {
    std::lock_guard lock(mu_);
    for (int conn : conns_) ::close(conn);
    conns_.clear();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread accepting_;
  std::mutex mu_;
  std::vector<int> conns_;
};

TEST_F(InAppNode, ANodeThatNeverAnswersEndsTheAuditAndOneCheckRunsAtATime) {
  SilentNode silent;
  a_->sync().cloud().SetCloudURL(silent.Address());
  // Each check spends at least its node bound waiting on the node, so the two overlap.
  InAppOptions briefly;
  briefly.node_bound = std::chrono::seconds(1);
  const auto check = [&] { return CheckVault(*a_, briefly); };
  auto one = std::async(std::launch::async, check);
  auto two = std::async(std::launch::async, check);
  std::vector<base::Result<Report>> done;
  done.push_back(one.get());
  done.push_back(two.get());
  int refused = 0;
  for (const auto& r : done) {
    if (!r.ok()) {
      EXPECT_EQ(r.error().Text(), kCheckRunningText);
      ++refused;
      continue;
    }
    EXPECT_TRUE(r->checked) << r->error;
    EXPECT_FALSE(r->node_audited);
  }
  EXPECT_EQ(refused, 1);
  silent.HangUp();
  a_->sync().cloud().SetCloudURL(Node());
}

// The audit gives up on a node that takes the connection and never answers, and its link goes
// with it: closing the vault right after does not wait out the link's own 90 s.
TEST_F(InAppNode, AnAuditGivenUpOnASilentNodeLeavesTheCloseNothingToWaitFor) {
  SilentNode silent;
  a_->sync().cloud().SetCloudURL(silent.Address("tcp"));
  const auto began = std::chrono::steady_clock::now();
  auto r = CheckVault(*a_);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, std::chrono::seconds(30)) << "the audit gave up on no answer";
  EXPECT_LT(took, std::chrono::seconds(31));
  EXPECT_GE(silent.Taken(), 1);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_TRUE(r->checked) << r->error;
  EXPECT_FALSE(r->node_audited);
  EXPECT_TRUE(silent.AllClosedByPeerWithin(std::chrono::seconds(30)));
  auto closed = std::async(std::launch::async, [&] { return a_->Close(); });
  // The link was dialled at the check's start, so its own bound ends 90 s after `began`.
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(45)), std::future_status::ready);
  EXPECT_TRUE(closed.get().ok());
}

TEST(InAppRepair, AVaultDamagedOnDiskIsRepairedWithNothingRepairableLeft) {
  TestDir dir;
  reconcile::PlainFilesOn(dir);
  for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) {
    reconcile::Save(dir, name, std::string("# ") + name + "\n\nsome text\n");
  }
  vsync::NoteID a{}, b{};
  {
    auto c = reconcile::OpenSettled(dir);
    a = *vsync::ParseNoteIDHex(*c->notes().IDForPath("a.md"));
    b = *vsync::ParseNoteIDHex(*c->notes().IDForPath("b.md"));
    ASSERT_TRUE(c->Close().ok());
  }
  vsync::FSBlobStore blobs(dir.hidden() + "/sync");
  ASSERT_TRUE(blobs.DeleteProjection(a).ok());
  {
    // One byte flipped inside the last record of b's pack.
    const std::string pack = dir.hidden() + "/sync/docs/" + vsync::NoteHex(b) + "/pack";
    std::fstream f(pack, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(-3, std::ios::end);
    char byte = 0;
    f.get(byte);
    f.seekp(-3, std::ios::end);
    f.put(static_cast<char>(byte ^ 0x5a));
  }
  std::ofstream(dir / "c.md", std::ios::app) << "\nappended while the program was away\n";
  std::filesystem::remove(dir / "d.md");

  auto c = reconcile::OpenSettled(dir);
  int checks = 0;
  auto result = RepairVault(*c, Counting(checks));
  ASSERT_TRUE(result.ok()) << result.error().Text();
  EXPECT_EQ(checks, 2) << "checked again after the plan";
  for (const Finding& f : result->remaining) EXPECT_FALSE(f.repairable) << f.kind << " " << f.path;
  auto again = CheckVault(*c);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Repairable(), 0) << ReportJson(*again);
  ASSERT_TRUE(c->Close().ok());
}

}  // namespace
}  // namespace tavry::doctor
