// Two of a person's devices as they meet them: device A holds a vault of notes that syncs with the
// dev node over TLS; device B, a new device with no identity yet, pairs by the link A's page
// shows and opens the same vault. Both devices are services of their own over identity folders
// of their own, in this process.
//
//   class SecondDevice : public testing::PairedDevicesTest {};
//   TEST_F(SecondDevice, ...) { auto [a, b] = Paired(200); ... }
#ifndef TAVRY_TAVRY_HOST_PAIRED_DEVICES_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_PAIRED_DEVICES_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "atomicfile/atomicfile.h"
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

namespace tavry::testing {

// Waits for what the devices do on their own tasks; long, as a loaded machine holds a vault's
// rounds back for a while, and it costs a passing test nothing.
inline constexpr auto kDeviceWait = std::chrono::seconds(180);

template <typename F>
bool Within(std::chrono::seconds limit, F done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::string NoteName(int i) { return "Note " + std::to_string(i) + ".md"; }

// One device: its identity folder and its service.
struct Device {
  std::string dir;
  std::shared_ptr<HostIdentity> identity;
  EventLog events;
  std::unique_ptr<VaultService> svc;

  explicit Device(std::string folder) : dir(std::move(folder)) {
    std::filesystem::create_directories(dir);
    identity = MakeFolderIdentityAt(dir);
    svc = std::make_unique<VaultService>(identity);
    events.Install(*svc);
  }
  // A person of its own: a new root in the identity folder.
  void FoundPerson() const {
    const vident::Root root = vident::NewRoot().value();
    ASSERT_TRUE(atomicfile::WriteFile(dir + "/user.json",
                                      vident::Marshal(vident::NewUserFile(root)).value(), 0600)
                    .ok());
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

class PairedDevicesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    node_ = devnode::testing::StartTlsNode(pki_);
    ASSERT_TRUE(node_.node);
    setenv("TAVRY_CLOUD_ADDR", node_.address.c_str(), 1);
    a_ = std::make_unique<Device>((root_ / "a-identity").string());
    b_ = std::make_unique<Device>((root_ / "b-identity").string());
    a_->FoundPerson();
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
  // A's vault of `notes` notes, opened in window 1 and pushed to the node.
  std::shared_ptr<reconcile::Coordinator> AWithNotes(int notes) {
    const std::string folder = Folder("Notes");
    auto info = a_->svc->folders().CreateVault({1}, folder);
    EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error().Text());
    auto vault = a_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
    if (vault == nullptr) return nullptr;
    // Both services keep this process's one settings file, where two programs would keep one
    // each; B, which finds a vault's folder by its id there, is not to find A's.
    ForgetVault(folder);
    for (int i = 0; i < notes; ++i) {
      auto made = vault->edits().CreateNote(NoteName(i),
                                            "# Note " + std::to_string(i) + "\n\nWritten on A.\n");
      EXPECT_TRUE(made.ok()) << made.error().Text();
    }
    EXPECT_TRUE(Holds(*vault, notes));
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
  // Whether A's keyring lists B's device in the vault.
  bool AListsB(reconcile::Coordinator& a, reconcile::Coordinator& b) {
    for (const RingDevice& d : a_->svc->ops().Devices(a)) {
      if (d.id == b.DeviceId()) return true;
    }
    return false;
  }
  // Whether `a` holds a live session with `other`'s device in the vault.
  static bool InSession(reconcile::Coordinator& a, reconcile::Coordinator& other) {
    return syncround::VaultRound::Of(a)->sessions().Get(a.VaultId(), other.DeviceId()) != nullptr;
  }

  // A with `notes` notes, then B paired by the link A's page shows, with the vault A named open:
  // the two coordinators, or nulls with the test failed.
  std::pair<std::shared_ptr<reconcile::Coordinator>, std::shared_ptr<reconcile::Coordinator>>
  Paired(int notes) {
    std::shared_ptr<reconcile::Coordinator> a = AWithNotes(notes);
    if (!a) return {};
    return {a, PairB()};
  }
  // B paired by the link A's page shows, with the vault A named open; null with the test failed.
  // Without `a_mailbox`, A's person mailbox is not started, so A cannot take B up until the test
  // starts it.
  std::shared_ptr<reconcile::Coordinator> PairB(bool a_mailbox = true) {
    if (a_mailbox) a_->identity->StartPersonMailbox();
    b_->identity->StartPersonMailbox();
    auto link = a_->svc->pairing().StartPairing({1});
    EXPECT_TRUE(link.ok()) << link.error().Text();
    if (!link.ok()) return nullptr;
    EXPECT_TRUE(link->starts_with("tavry://pair/")) << *link;
    auto opened = b_->svc->pairing().PairDevice({1}, *link);
    EXPECT_TRUE(opened.ok()) << opened.error().Text();
    if (!opened.ok() || opened->path.empty()) return nullptr;
    b_path_ = opened->path;
    return b_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
  }

  wsconn::TestPki pki_;  // first: the node reads its files
  devnode::testing::TlsNode node_;
  std::unique_ptr<Device> a_, b_;
  std::string b_path_;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_PAIRED_DEVICES_TEST_UTIL_H_
