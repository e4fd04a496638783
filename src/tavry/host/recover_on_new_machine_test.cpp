// A person who lost every device, as they meet it: device A holds a vault of 200 notes that syncs
// with the dev node over TLS and makes a recovery phrase; a new machine with an empty identity
// folder recovers from the twelve words, makes the vault's folder from its entry, opens it and
// syncs every note. Both devices are services of their own over identity folders of their own, in
// this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "devnode/devnode_process_test_util.h"
#include "identity/identity.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/vault_host_test_util.h"
#include "vident/roots.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kNotes = 200;
// Long, as a loaded machine holds 200 notes' worth of rounds back for a while; a passing test
// waits only for the state.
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

struct Device {
  std::string dir;
  std::shared_ptr<HostIdentity> identity;
  std::unique_ptr<VaultService> svc;

  explicit Device(std::string folder) : dir(std::move(folder)) {
    fs::create_directories(dir);
    identity = MakeFolderIdentityAt(dir);
    svc = std::make_unique<VaultService>(identity);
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

class RecoverOnNewMachine : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    node_ = devnode::testing::StartTlsNode(pki_);
    ASSERT_TRUE(node_.node);
    setenv("TAVRY_CLOUD_ADDR", node_.address.c_str(), 1);
    a_ = std::make_unique<Device>((root_ / "a-identity").string());
    fresh_ = std::make_unique<Device>((root_ / "new-identity").string());
    const vident::Root root = vident::NewRoot().value();
    ASSERT_TRUE(atomicfile::WriteFile(a_->dir + "/user.json",
                                      vident::Marshal(vident::NewUserFile(root)).value(), 0600)
                    .ok());
  }
  void TearDown() override {
    for (Device* d : {fresh_.get(), a_.get()}) {
      if (d != nullptr) d->svc->Shutdown();
    }
    fresh_.reset();
    a_.reset();
    node_.node.reset();
    unsetenv("TAVRY_CLOUD_CA");
    HostTest::TearDown();
  }

  static bool Holds(reconcile::Coordinator& vault, int count) {
    for (int i = 0; i < count; ++i) {
      if (!vault.notes().NoteIDForPath(NoteName(i))) return false;
    }
    return true;
  }

  // Whether A's check of the words says they are A's and lists A's own part; `seen` the answer.
  bool MineWithOwnRow(const std::string& words, std::string& seen) {
    base::Result<appshell::Json> check = a_->svc->recovery().CheckRecoveryPhrase(words, "");
    if (!check.ok()) {
      seen = check.error().Text();
      return false;
    }
    seen = check->dump();
    bool self_row = false;
    for (const appshell::Json& row : (*check)["devices"]) self_row |= row["self"].get<bool>();
    return (*check)["mine"].get<bool>() && self_row;
  }

  wsconn::TestPki pki_;  // first: the node reads its files
  devnode::testing::TlsNode node_;
  std::unique_ptr<Device> a_, fresh_;
};

TEST_F(RecoverOnNewMachine, TheWordsBringThePersonTheVaultAndEveryNote) {
  const std::string folder = Folder("Notes");
  ASSERT_TRUE(a_->svc->folders().CreateVault({1}, folder).ok());
  std::shared_ptr<reconcile::Coordinator> a = a_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
  ASSERT_TRUE(a);
  // Both services keep this process's one settings file; the new machine is not to find A's
  // folder among its recent vaults.
  ForgetVault(folder);
  for (int i = 0; i < kNotes; ++i) {
    ASSERT_TRUE(a->edits()
                    .CreateNote(NoteName(i), "# Note " + std::to_string(i) + "\n\nWritten on A.\n")
                    .ok());
  }
  ASSERT_TRUE(a_->svc->ops().SyncAllFor(*a, "Sync now", false).ok());
  a_->identity->StartPersonMailbox();
  ASSERT_TRUE(Within(kDeviceWait, [&] {
    const PersonRecords set = a_->Set();
    const PersonVault* entry = set.Find(a->VaultId());
    return entry != nullptr && entry->carries_keys && !entry->node.empty();
  })) << "A's set carries the vault's entry with its keys";

  base::Result<std::string> words = a_->svc->recovery().CreateRecoveryPhrase(false);
  ASSERT_TRUE(words.ok()) << words.error().Text();
  std::string check;
  EXPECT_TRUE(MineWithOwnRow(*words, check)) << check;
  const appshell::Json status = a_->svc->recovery().RecoveryStatus();
  EXPECT_TRUE(status["enabled"].get<bool>());
  EXPECT_EQ(status["phrases"][0]["keptAt"], appshell::Json::array({node_.address}));

  fresh_->identity->StartPersonMailbox();
  base::Result<appshell::Json> recovered = fresh_->svc->recovery().RecoverWithPhrase(*words, "");
  ASSERT_TRUE(recovered.ok()) << recovered.error().Text();
  EXPECT_EQ((*recovered)["vaults"], 1);
  ASSERT_EQ((*recovered)["lostDevices"].size(), 1u);
  EXPECT_EQ(fresh_->Roots(), a_->Roots());
  const PersonVault* entry = fresh_->Set().Find(a->VaultId());
  ASSERT_NE(entry, nullptr) << "the vault's entry came with the person";
  EXPECT_TRUE(entry->carries_keys);

  base::Result<VaultInfo> opened = fresh_->svc->known().OpenKnownVault({1}, base::Hex(a->VaultId()));
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  ASSERT_FALSE(opened->path.empty());
  std::shared_ptr<reconcile::Coordinator> b =
      fresh_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->VaultId(), a->VaultId());
  EXPECT_TRUE(Within(kDeviceWait, [&] { return Holds(*b, kNotes); })) << "every note arrives";

  // The words are still A's person's; the slot now names the new machine's writer.
  base::Result<appshell::Json> after = a_->svc->recovery().CheckRecoveryPhrase(*words, "");
  ASSERT_TRUE(after.ok()) << after.error().Text();
  EXPECT_TRUE((*after)["mine"].get<bool>()) << after->dump();
}

}  // namespace
}  // namespace tavry
