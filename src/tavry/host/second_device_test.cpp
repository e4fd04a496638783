// A person's second device, as they meet it: device A holds a vault of 200 notes that syncs with
// the dev node over TLS; device B, a new device with no identity yet, pairs by the link A's page
// shows and ends up holding and editing the same vault. Both devices are services of their own
// over identity folders of their own, in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "absl/cleanup/cleanup.h"
#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "devnode/devnode_process_test_util.h"
#include "identity/identity.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/vault_host_test_util.h"
#include "vident/roots.h"
#include "vsync/keys/keyring_file.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kNotes = 200;
// Waits for what the devices do on their own tasks; long, as a loaded machine holds 200 notes'
// worth of rounds back for a while, and it costs a passing test nothing.
constexpr auto kDeviceWait = 180s;

template <typename F>
bool Within(std::chrono::seconds limit, F done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string NoteName(int i) { return "Note " + std::to_string(i) + ".md"; }

// One device: its identity folder and its service.
struct Device {
  std::string dir;
  std::shared_ptr<HostIdentity> identity;
  testing::EventLog events;
  std::unique_ptr<VaultService> svc;

  explicit Device(std::string folder) : dir(std::move(folder)) {
    fs::create_directories(dir);
    identity = MakeFolderIdentityAt(dir);
    svc = std::make_unique<VaultService>(identity);
    events.Install(*svc);
  }
  std::vector<std::string> Roots() const {
    std::vector<std::string> out;
    for (const vident::RootEntry& r : identity::LocalRootsAt(dir + "/user.json")) {
      out.emplace_back(r.root.begin(), r.root.end());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  PersonRecords Set() const {
    auto set = identity->LocalPersonSet();
    return set.ok() ? *set : PersonRecords{};
  }
};

class SecondDevice : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    node_ = devnode::testing::StartTlsNode(pki_);
    ASSERT_TRUE(node_.node);
    setenv("TAVRY_CLOUD_ADDR", node_.address.c_str(), 1);
    a_ = std::make_unique<Device>((root_ / "a-identity").string());
    b_ = std::make_unique<Device>((root_ / "b-identity").string());
    const vident::Root root = vident::NewRoot().value();
    ASSERT_TRUE(atomicfile::WriteFile(a_->dir + "/user.json",
                                      vident::Marshal(vident::NewUserFile(root)).value(), 0600)
                    .ok());
  }
  void TearDown() override {
    for (Device* d : {b_.get(), a_.get()}) {
      if (d != nullptr) d->svc->Shutdown();
    }
    b_.reset();
    a_.reset();
    node_.node.reset();
    unsetenv("TAVRY_CLOUD_CA");
    HostTest::TearDown();
  }

  // A's vault of kNotes notes, opened in window 1 and pushed to the node.
  std::shared_ptr<reconcile::Coordinator> AWithNotes() {
    const std::string folder = Folder("Notes");
    auto info = a_->svc->folders().CreateVault({1}, folder);
    EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error().Text());
    auto vault = a_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
    if (vault == nullptr) return nullptr;
    // Both services keep this process's one settings file, where two programs would keep one
    // each; B, which finds a vault's folder by its id there, is not to find A's.
    ForgetVault(folder);
    for (int i = 0; i < kNotes; ++i) {
      auto made = vault->edits().CreateNote(NoteName(i),
                                            "# Note " + std::to_string(i) + "\n\nWritten on A.\n");
      EXPECT_TRUE(made.ok()) << made.error().Text();
    }
    EXPECT_TRUE(Holds(*vault, kNotes));
    auto synced = a_->svc->ops().SyncAllFor(*vault, "Sync now", false);
    EXPECT_TRUE(synced.ok()) << synced.error().Text();
    // The binding is written for the next open; the open ring stays as it was.
    EXPECT_TRUE(Within(kDeviceWait, [&] { return BucketsBound(folder); }))
        << "A's rounds bind its buckets to the master's admin key";
    EXPECT_FALSE(vault->sync().CurrentKeyring()->BucketAdminFrom().bound);
    return vault;
  }
  // Whether `vault` holds the first `count` notes.
  static bool Holds(reconcile::Coordinator& vault, int count) {
    for (int i = 0; i < count; ++i) {
      if (!vault.notes().NoteIDForPath(NoteName(i))) return false;
    }
    return true;
  }
  // Whether the keyring file of the vault at `root` binds its buckets.
  static bool BucketsBound(const std::string& root) {
    auto bytes = base::ReadFile(root + "/.tavry/keyring.json");
    if (!bytes.ok()) return false;
    auto file = vsync::ParseKeyring(*bytes);
    return file.ok() && file->buckets_bound;
  }
  static std::string Body(reconcile::Coordinator& vault, int i) {
    return vault.notes().NoteBody(NoteName(i)).value_or("");
  }

  // A with its notes, then B paired by the link A's page shows, with the vault A named open:
  // the two coordinators, or nulls with the test failed.
  std::pair<std::shared_ptr<reconcile::Coordinator>, std::shared_ptr<reconcile::Coordinator>>
  Paired() {
    std::shared_ptr<reconcile::Coordinator> a = AWithNotes();
    if (!a) return {};
    a_->identity->StartPersonMailbox();
    b_->identity->StartPersonMailbox();
    auto link = a_->svc->pairing().StartPairing({1});
    EXPECT_TRUE(link.ok()) << link.error().Text();
    if (!link.ok()) return {};
    EXPECT_TRUE(link->starts_with("tavry://pair/")) << *link;
    auto opened = b_->svc->pairing().PairDevice({1}, *link);
    EXPECT_TRUE(opened.ok()) << opened.error().Text();
    if (!opened.ok() || opened->path.empty()) return {};
    b_path_ = opened->path;
    return {a, b_->svc->CoordinatorWait({1}, kCoordinatorWait).coord};
  }

  wsconn::TestPki pki_;  // first: the node reads its files
  devnode::testing::TlsNode node_;
  std::unique_ptr<Device> a_, b_;
  std::string b_path_;
};

// B, empty, pairs and opens the vault from its entry as the one person A is: the same roots and
// records, a keyring bound to the buckets A's rounds use (though A's open ring is not yet), and
// once B's own records reach A, A's keyring lists B.
TEST_F(SecondDevice, PairsFromThePageAndBothDevicesTakeEachOtherIn) {
  // Not a structured binding: the lambdas below capture both, which clang 14 refuses.
  const auto paired = Paired();
  const std::shared_ptr<reconcile::Coordinator> a = paired.first, b = paired.second;
  ASSERT_TRUE(a && b);
  EXPECT_GT(b_->events.Count("person:changed"), 0);
  EXPECT_EQ(b->VaultId(), a->VaultId());
  EXPECT_NE(b->DeviceId(), a->DeviceId());

  // One person: the same roots, the same devices and vaults in both sets.
  EXPECT_EQ(a_->Roots(), b_->Roots());
  EXPECT_EQ(a_->Roots().size(), 1u) << "B brought no root of its own";
  auto ids = [](const PersonRecords& set) {
    std::vector<std::string> out;
    for (const PersonDevice& d : set.devices) out.push_back("d " + base::Hex(d.id));
    for (const PersonVault& v : set.vaults) out.push_back("v " + base::Hex(v.vault_id));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(ids(a_->Set()), ids(b_->Set()));
  EXPECT_EQ(a_->Set().devices.size(), 2u);

  EXPECT_TRUE(BucketsBound(b_path_)) << "B syncs on the buckets A's rounds use";

  // A's keyring takes B in once B's entry in the set reaches A and A's home document vouches
  // for B, which B could write only once it took in A's. A's mailbox goes quick by itself once
  // it has paired a device; the usual round would be a quarter of an hour away.
  b_->identity->PersonMailboxFast(kDeviceWait);
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    for (const RingDevice& d : a_->svc->ops().Devices(*a)) {
      if (d.id == b->DeviceId()) return true;
    }
    return false;
  })) << "A's keyring lists B";
}

// The rest of the second device's road: a live session, A's notes on B and an edit from B on A.
// Each device signs on the other only once the other's keyring lists it: B lists A from the set
// A handed over, A lists B once B's entry reaches it by a mailbox round; what each wrote before
// that was held, and lands after.
TEST_F(SecondDevice, SyncsTheVaultAndEditsReachTheFirst) {
  // Not a structured binding: the lambdas below capture both, which clang 14 refuses.
  const auto paired = Paired();
  const std::shared_ptr<reconcile::Coordinator> a = paired.first, b = paired.second;
  ASSERT_TRUE(a && b);
  b_->identity->PersonMailboxFast(kDeviceWait);
  // The two hold a live session in the vault.
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    return syncround::VaultRound::Of(*a)->sessions().Get(a->VaultId(), b->DeviceId()) != nullptr;
  })) << "A and B hold a live session";

  // Every note of A's reaches B.
  EXPECT_TRUE(Within(kDeviceWait, [&] { return Holds(*b, kNotes); })) << "B holds A's notes";
  EXPECT_NE(Body(*b, kNotes - 1).find("Written on A."), std::string::npos);

  // B's edit reaches A.
  ASSERT_TRUE(b->edits().SetNoteBody(NoteName(7), "# Note 7\n\nEdited on B.\n").ok());
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    return Body(*a, 7).find("Edited on B.") != std::string::npos;
  })) << "B's edit reaches A";
}

}  // namespace
}  // namespace tavry
