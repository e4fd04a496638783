// Two of one person's devices in this process for the tests of a person's road across machines:
// each a service over an identity folder of its own, beside a dev node over TLS; A holds a person
// and can make a vault of 200 notes pushed to the node.
#ifndef TAVRY_TAVRY_HOST_OWN_DEVICES_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_OWN_DEVICES_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "devnode/devnode_process_test_util.h"
#include "identity/identity.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/vault_host_test_util.h"
#include "vident/roots.h"
#include "vsync/keys/keyring_file.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::testing {

inline constexpr int kNotes = 200;
// Waits for what the devices do on their own tasks; long, as a loaded machine holds 200 notes'
// worth of rounds back for a while, and it costs a passing test nothing.
inline constexpr std::chrono::seconds kDeviceWait{180};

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
struct OwnDevice {
  std::string dir;
  std::shared_ptr<HostIdentity> identity;
  EventLog events;
  std::unique_ptr<VaultService> svc;

  explicit OwnDevice(std::string folder) : dir(std::move(folder)) {
    std::filesystem::create_directories(dir);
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

// Devices A, a person of its own, and B, with nothing yet, as services of their own over identity
// folders of their own, beside the dev node over TLS, which the configuration names.
class OwnDevicesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    node_ = devnode::testing::StartTlsNode(pki_);
    ASSERT_TRUE(node_.node);
    setenv("TAVRY_CLOUD_ADDR", node_.address.c_str(), 1);
    a_ = std::make_unique<OwnDevice>((root_ / "a-identity").string());
    b_ = std::make_unique<OwnDevice>((root_ / "b-identity").string());
    const vident::Root root = vident::NewRoot().value();
    ASSERT_TRUE(atomicfile::WriteFile(a_->dir + "/user.json",
                                      vident::Marshal(vident::NewUserFile(root)).value(), 0600)
                    .ok());
  }
  void TearDown() override {
    for (OwnDevice* d : {b_.get(), a_.get()}) {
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

  wsconn::TestPki pki_;  // first: the node reads its files
  devnode::testing::TlsNode node_;
  std::unique_ptr<OwnDevice> a_, b_;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_OWN_DEVICES_TEST_UTIL_H_
