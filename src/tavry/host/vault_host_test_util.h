// The vault host's tests: real vault folders in a temporary directory with its own settings
// folder and home, a service whose events are recorded, and waiting for them.
#ifndef TAVRY_TAVRY_HOST_VAULT_HOST_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_VAULT_HOST_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/mutex.h"
#include "base/path.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_service.h"
#include "vident/roots.h"

namespace tavry::testing {

namespace fs = std::filesystem;

// The events a service sent: `view` 0 for a broadcast.
class EventLog {
 public:
  struct Event {
    appshell::ViewId view = 0;
    std::string name;
    appshell::Json args;
  };
  void Install(VaultService& svc) {
    svc.SetEmitters(
        [this](const std::string& n, const appshell::Json& a) {
          Add({0, n, a});
        },
        [this](appshell::ViewId id, const std::string& n, const appshell::Json& a) {
          Add({id, n, a});
        });
  }
  void Add(Event e) {
    base::MutexLock lock(mu_);
    events_.push_back(std::move(e));
    cv_.NotifyAll();
  }
  std::vector<Event> All() {
    base::MutexLock lock(mu_);
    return events_;
  }
  // The names sent to `view` (0: broadcasts), in order.
  std::vector<std::string> Names(appshell::ViewId view = 0) {
    std::vector<std::string> names;
    for (const Event& e : All()) {
      if (e.view == view) names.push_back(e.name);
    }
    return names;
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const Event& e : All()) n += e.name == name;
    return n;
  }
  // Waits for an event `name` whose first argument `matches`.
  bool WaitForMatch(const std::string& name,
                    const std::function<bool(const appshell::Json&)>& matches,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
    return WaitForMatches(name, matches, 1, limit);
  }
  // Waits for `count` events `name` whose first arguments `matches`.
  bool WaitForMatches(const std::string& name,
                      const std::function<bool(const appshell::Json&)>& matches, size_t count,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    base::MutexLock lock(mu_);
    return cv_.WaitFor(lock, limit, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      size_t seen = 0;
      for (const Event& e : events_) {
        if (e.name == name && !e.args.empty() && matches(e.args[0]) && ++seen >= count) {
          return true;
        }
      }
      return false;
    });
  }
  bool WaitFor(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30)) {
    base::MutexLock lock(mu_);
    return cv_.WaitFor(lock, limit, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      for (const Event& e : events_) {
        if (e.name == name) return true;
      }
      return false;
    });
  }
  void Clear() {
    base::MutexLock lock(mu_);
    events_.clear();
  }

 private:
  base::Mutex mu_;
  base::CondVar cv_;
  std::vector<Event> events_ ABSL_GUARDED_BY(mu_);
};

// The identity folder of the settings file, with the person's records set by the test.
class TestIdentity : public HostIdentity {
 public:
  base::Result<std::string> IdentityDir() override { return SettingsDir(); }
  bool HasPerson() override {
    auto dir = SettingsDir();
    return dir.ok() && fs::exists(fs::path(*dir) / "user.json");
  }
  base::Result<std::vector<PersonVault>> PersonVaults() override {
    base::MutexLock lock(mu);
    return vaults;
  }
  bool HasRecoveryPhrase() override { return phrase; }
  base::Result<void> ReattachVault(const std::string& folder, const PersonVault&) override {
    base::MutexLock lock(mu);
    reattached.push_back(folder);
    return {};
  }
  reconcile::PersonSets* Sets() override { return sets.get(); }

  // The person set's devices and vaults, kept in `records`; without `has_set` it cannot be read.
  base::Result<PersonRecords> LocalPersonSet() override {
    base::MutexLock lock(mu);
    if (!has_set) return ErrNotAvailable;
    return records;
  }
  std::optional<vsync::DeviceID> LocalPersonDevice() override {
    base::MutexLock lock(mu);
    return self;
  }
  base::Result<void> MarkVaultDeleted(int64_t at, bool files,
                                      const vsync::VaultID& vault) override {
    base::MutexLock lock(mu);
    for (PersonVault& v : records.vaults) {
      if (v.vault_id != vault || v.deleted_at != 0) continue;
      v.deleted_at = at;
      v.delete_files = files;
      v.carries_keys = false;
    }
    return {};
  }
  base::Result<void> SetVaultExcluded(bool exclude, const vsync::DeviceID& device,
                                      const vsync::VaultID& vault) override {
    base::MutexLock lock(mu);
    for (PersonDevice& d : records.devices) {
      if (d.id != device) continue;
      std::erase(d.excluded, vault);
      if (exclude) d.excluded.push_back(vault);
    }
    return {};
  }
  base::Result<void> ForgetVault(bool count_self, const vsync::VaultID& vault) override {
    base::MutexLock lock(mu);
    // Counting this device means it holds the vault (it has a folder of it).
    if (count_self || !OnNoDevice(false, records, self.value_or(vsync::DeviceID{}), vault)) {
      return base::Error::New("a device of yours still has this vault; take it off there first");
    }
    for (PersonVault& v : records.vaults) {
      if (v.vault_id == vault && v.Live()) v.forgotten_at = 1;
    }
    return {};
  }
  base::Result<void> RevokePersonDevice(const vsync::DeviceID& device) override {
    base::MutexLock lock(mu);
    if (self && device == *self) {
      return base::Error::New("this device cannot remove itself; remove it from another of yours");
    }
    revoked.push_back(device);
    return {};
  }
  base::Result<void> Materialize(const std::string& folder, const PersonVault&) override {
    base::MutexLock lock(mu);
    materialized.push_back(folder);
    return {};
  }
  base::Result<std::string> StartDevicePairingAt(
      const std::string& node, int ws_port, const std::optional<vsync::VaultID>& first) override {
    base::MutexLock lock(mu);
    paired_at = node + ":" + std::to_string(ws_port);
    pair_first = first;
    return std::string("ab2c-xy9z");
  }
  base::Result<Paired> PairDeviceViaCloud(const std::string& node, int, const std::string& code,
                                          const std::string&) override {
    base::MutexLock lock(mu);
    paired_at = node + " " + code;
    Paired p;
    p.set = records;
    p.first = join_first;
    return p;
  }
  void PersonMailboxFast(std::chrono::seconds) override { ++mailbox_fast; }
  void SyncPersonMailboxNow() override { ++mailbox_now; }
  void WakePersonMailbox() override { ++mailbox_wakes; }

  // A member as it stands, read under the lock: Copy(&TestIdentity::records).
  template <class T>
  T Copy(T TestIdentity::*member) {
    base::MutexLock lock(mu);
    return this->*member;
  }

  base::Mutex mu;
  std::vector<PersonVault> vaults ABSL_GUARDED_BY(mu);
  std::vector<std::string> reattached ABSL_GUARDED_BY(mu);
  std::atomic<bool> phrase{false};
  std::shared_ptr<reconcile::PersonSets> sets;
  bool has_set ABSL_GUARDED_BY(mu) = false;
  PersonRecords records ABSL_GUARDED_BY(mu);
  std::optional<vsync::DeviceID> self ABSL_GUARDED_BY(mu);
  std::vector<vsync::DeviceID> revoked ABSL_GUARDED_BY(mu);
  std::vector<std::string> materialized ABSL_GUARDED_BY(mu);
  std::string paired_at ABSL_GUARDED_BY(mu);
  std::optional<vsync::VaultID> pair_first ABSL_GUARDED_BY(mu);
  vsync::VaultID join_first ABSL_GUARDED_BY(mu){};
  std::atomic<int> mailbox_fast{0}, mailbox_now{0}, mailbox_wakes{0};
};

// A child process holding the vault folder's lock until LetGo: another program with it open.
class OtherProcessHold {
 public:
  explicit OtherProcessHold(const std::string& root) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    child_ = fork();
    if (child_ == 0) {
      auto lock = reconcile::LockVault(root + "/.tavry");
      char c = lock.ok() ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      pause();
      _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y') << "the child could not lock " << root;
    close(ready[0]);
    close(ready[1]);
  }
  ~OtherProcessHold() { LetGo(); }
  void LetGo() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = 0;
  }

 private:
  pid_t child_ = 0;
};

// A node address on this machine where nothing listens.
inline constexpr char kNoNode[] = "tcp://127.0.0.1:1";

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a slash: one folder, so that teardown removes it whole.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root_ =
        fs::path(::testing::TempDir()) / ("tavry-host-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "home");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ / "home").c_str(), 1);
    unsetenv("TAVRY_VAULT");
    // The vaults sync with a node on this machine where nothing listens, never with the default
    // node past it; a test of sync names its own.
    setenv("TAVRY_CLOUD_ADDR", kNoNode, 1);
    ResetAtRest();
  }
  void TearDown() override {
    svc_.reset();
    unsetenv("TAVRY_CLOUD_ADDR");
    ResetAtRest();
    fs::remove_all(root_);
  }

  static void ResetAtRest() {
    atrest::SetMode(atrest::kModeNone);
    atrest::SetSalt({});
    atrest::Set(std::nullopt);
    atrest::SetOverrideStore(nullptr);
  }

  VaultService& Svc() {
    if (svc_ == nullptr) {
      svc_ = std::make_unique<VaultService>(identity_);
      events_.Install(*svc_);
    }
    return *svc_;
  }

  // A folder with the given notes (path, text), no vault yet.
  std::string Folder(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& notes = {}) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    for (const auto& [rel, text] : notes) {
      fs::create_directories((dir / rel).parent_path());
      std::ofstream(dir / rel) << text;
    }
    return dir.string();
  }

  // A vault made and closed again, so that it holds its key files.
  std::string MadeVault(const std::string& name) {
    VaultService svc;
    auto info = svc.folders().CreateVault({}, Folder(name));
    EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error().Text());
    svc.Shutdown();
    return (root_ / name).string();
  }

  // Writes a fresh identity file, so that vaults open as the person of `root`; its root.
  vident::Root WriteIdentity() {
    const vident::Root root = vident::NewRoot().value();
    const std::string dir = identity_->IdentityDir().value();
    fs::create_directories(dir);
    EXPECT_TRUE(atomicfile::WriteFile(dir + "/user.json",
                                      vident::Marshal(vident::NewUserFile(root)).value(), 0600)
                    .ok());
    return root;
  }

  // A new service over the same folders, as after a restart of the program.
  void Restart() {
    svc_.reset();
    events_.Clear();
  }

  fs::path root_;
  std::shared_ptr<TestIdentity> identity_ = std::make_shared<TestIdentity>();
  EventLog events_;
  std::unique_ptr<VaultService> svc_;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_VAULT_HOST_TEST_UTIL_H_
