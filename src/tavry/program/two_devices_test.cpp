// Two devices of one vault, each a run of the program as a person runs it (its own home, settings
// folders and application id, under the test's private X server and session bus), syncing by
// themselves through the dev node over TLS with the test's private CA: what is written on one
// reaches the other's note files. Each wait is for a state, printed with the time it took.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appshell/window_test_util.h"
#include "base/clock.h"
#include "devnode/devnode_process_test_util.h"
#include "tavry/shell/program_run_test_util.h"
#include "twodev/twodev.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using program_testing::ProgramRun;
using program_testing::ProgramTest;

const bool kUnderDisplay = appshell::testing::UnderDisplay();

// How long a change may take to reach the other device before the test fails: far above what it
// takes on a quiet machine (printed), so that a loaded one still passes.
constexpr auto kReach = 60s;
// An edit saved by another program into a note the program holds is taken in a minute after its
// last save, so that a burst of saves costs one commit, or at the vault's next round when one
// comes first; only then does it travel.
constexpr auto kEditReach = 60s + kReach;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written whole, as an editor saves: the program never sees half a file.
void Write(const fs::path& file, const std::string& text) {
  const fs::path part = file.string() + ".part~";
  std::ofstream(part, std::ios::binary) << text;
  fs::rename(part, file);
}

class TwoDevices : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    StartNode(0);
    ASSERT_TRUE(twodev::MakeForProgram((dir_ / "devices").string(),
                                       {SettingsOf("a").string(), SettingsOf("b").string()})
                    .ok());
  }

  // The folder of each device's own home: its run reads its settings and its identity from the
  // settings folder, which make gives one person for both devices.
  fs::path OwnOf(const std::string& device) const { return dir_ / ("home-" + device); }
  fs::path SettingsOf(const std::string& device) const {
    return OwnOf(device) / "config" / "tavry";
  }

  // The node on its data, at the TLS port `port` (0: a free one, then kept for restarts).
  void StartNode(int port) {
    std::vector<std::string> args = devnode::testing::TlsArgs(pki_);
    args.insert(args.end(), {"--tls", std::to_string(port)});
    node_ = std::make_unique<devnode::testing::DevNode>(args);
    ASSERT_TRUE(node_->ready());
    const std::string at = node_->Address("tls");
    tls_port_ = std::stoi(at.substr(at.rfind(':') + 1));
  }

  // The buckets the node holds chunks in.
  size_t BucketsAtNode() const {
    size_t held = 0;
    std::error_code none;
    for (const auto& bucket :
         fs::directory_iterator(fs::path(pki_.dir) / "data" / "buckets", none)) {
      for (const auto& entry : fs::recursive_directory_iterator(bucket.path(), none)) {
        if (entry.is_regular_file() && entry.path().filename() != "tombstones") {
          ++held;
          break;
        }
      }
    }
    return held;
  }

  fs::path VaultOf(const std::string& device) const { return dir_ / "devices" / device; }

  // A run of the program on `device`'s vault folder (a or b), or on `folder` when given.
  std::unique_ptr<ProgramRun> StartDevice(const std::string& device, const fs::path& folder = {}) {
    const fs::path own = OwnOf(device);
    const std::string vault = folder.empty() ? VaultOf(device).string() : folder.string();
    auto run = Start({}, {{"HOME", (own / "home").string()},
                          {"XDG_CONFIG_HOME", (own / "config").string()},
                          {"XDG_CACHE_HOME", (own / "cache").string()},
                          {"XDG_DATA_HOME", (own / "data").string()},
                          {"TAVRY_APP_ID", env_["TAVRY_APP_ID"] + device},
                          {"TAVRY_VAULT", vault},
                          {"TAVRY_CLOUD_ADDR", "tls://127.0.0.1:" + std::to_string(tls_port_)},
                          {"TAVRY_CLOUD_CA", pki_.ca},
                          {"TAVRY_LOG", "debug"}});
    EXPECT_TRUE(Opened(vault)) << device << ": " << run->Err();
    logs_.push_back({device, dir_ / ("run" + std::to_string(runs_) + ".err")});
    return run;
  }

  // What each run logged, when the test failed. Read from its file: the runs themselves end
  // with the test's body, before this.
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& [device, log] : logs_) {
        const std::string err = Read(log);
        std::cout << "== the log of " << device << "\n"
                  << err.substr(err.size() > 16000 ? err.size() - 16000 : 0) << "\n";
      }
    }
    ProgramTest::TearDown();
  }

  // Waits until the note `name` on both devices holds every text of `marks` and is byte for byte
  // the same there (the program gives a new note an id in its front matter, so the files are not
  // what was written); prints how long that took.
  bool Converge(const std::string& name, const std::vector<std::string>& marks,
                const std::string& what, std::chrono::seconds limit = kReach,
                const std::vector<std::string>& devices = {"a", "b"}) {
    const auto start = std::chrono::steady_clock::now();
    const bool reached = appshell::testing::WaitFor(
        [&] {
          const std::string first = Read(VaultOf(devices[0]) / name);
          for (const std::string& mark : marks) {
            if (first.find(mark) == std::string::npos) return false;
          }
          for (const std::string& d : devices) {
            if (Read(VaultOf(d) / name) != first) return false;
          }
          return true;
        },
        limit);
    std::cout << what << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count()
              << " ms" << (reached ? "" : " (not reached)") << "\n";
    return reached;
  }

  // The note `name` on `device` with its text `from` made `to`, as an editor saves it.
  void Edit(const std::string& device, const std::string& name, const std::string& from,
            const std::string& to) {
    std::string text = Read(VaultOf(device) / name);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << device << "'s " << name << ": " << text;
    Write(VaultOf(device) / name, text.replace(at, from.size(), to));
  }

  // Ends a run with SIGTERM, as the desktop does, and waits for it.
  void Quit(std::unique_ptr<ProgramRun>& run) {
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(60s), 0) << run->Err();
    run.reset();
  }

  wsconn::TestPki pki_;
  std::unique_ptr<devnode::testing::DevNode> node_;
  int tls_port_ = 0;
  std::vector<std::pair<std::string, fs::path>> logs_;  // each run's device and log, in order
};

TEST_F(TwoDevices, ANoteWrittenOnOneReachesTheOtherAndEditsGoBothWays) {
  if (!kUnderDisplay) GTEST_SKIP() << "no display";
  auto a = StartDevice("a");
  auto b = StartDevice("b");
  Write(VaultOf("a") / "Plans.md", "# Plans\n\nWritten on A.\n");
  ASSERT_TRUE(Converge("Plans.md", {"Written on A."}, "A's new note on B"));
  Edit("a", "Plans.md", "Written on A.\n", "Written on A.\nEdited on A.\n");
  ASSERT_TRUE(Converge("Plans.md", {"Edited on A."}, "A's edit on B", kEditReach));
  Edit("b", "Plans.md", "Edited on A.\n", "Edited on A.\nAnswered on B.\n");
  ASSERT_TRUE(Converge("Plans.md", {"Answered on B."}, "B's edit on A", kEditReach));
  Quit(a);
  Quit(b);
}

TEST_F(TwoDevices, EditsOfDifferentLinesAtOnceEndEqualOnBothHoldingBoth) {
  if (!kUnderDisplay) GTEST_SKIP() << "no display";
  auto a = StartDevice("a");
  auto b = StartDevice("b");
  Write(VaultOf("a") / "List.md", "# List\n\none\ntwo\nthree\nfour\nfive\n");
  ASSERT_TRUE(Converge("List.md", {"five"}, "the list on B"));
  Edit("a", "List.md", "one\n", "one on A\n");
  Edit("b", "List.md", "five\n", "five on B\n");
  EXPECT_TRUE(Converge("List.md", {"one on A\ntwo\nthree\nfour\nfive on B\n"}, "both edits on both",
                       kEditReach));
  Quit(a);
  Quit(b);
}

TEST_F(TwoDevices, ADeviceKilledCatchesUpOnWhatWasWrittenMeanwhileAtItsStart) {
  if (!kUnderDisplay) GTEST_SKIP() << "no display";
  auto a = StartDevice("a");
  auto b = StartDevice("b");
  Write(VaultOf("a") / "Log.md", "# Log\n");
  ASSERT_TRUE(Converge("Log.md", {"# Log"}, "the log on B"));
  b->Signal(SIGKILL);
  EXPECT_EQ(b->Wait(30s), -SIGKILL);
  b.reset();
  std::vector<std::string> entries;
  for (int i = 1; i <= 3; ++i) {
    entries.push_back("Entry " + std::to_string(i) + " while B was gone.\n");
    Edit("a", "Log.md", "# Log\n", "# Log\n" + entries.back());
  }
  b = StartDevice("b");
  EXPECT_TRUE(Converge("Log.md", entries, "B after its restart", kEditReach));
  Quit(a);
  Quit(b);
}

TEST_F(TwoDevices, AnEditMadeWhileTheNodeWasDownReachesTheOtherOnceItIsBack) {
  if (!kUnderDisplay) GTEST_SKIP() << "no display";
  auto a = StartDevice("a");
  auto b = StartDevice("b");
  Write(VaultOf("a") / "Trip.md", "# Trip\n\nBefore the outage.\n");
  ASSERT_TRUE(Converge("Trip.md", {"Before the outage."}, "the note on B"));
  node_->Kill(SIGKILL);
  Edit("a", "Trip.md", "outage.\n", "outage.\nWritten while the node was down.\n");
  StartNode(tls_port_);
  EXPECT_TRUE(Converge("Trip.md", {"Written while the node was down."},
                       "the edit on B after the node's return", kEditReach));
  Quit(a);
  Quit(b);
}

TEST_F(TwoDevices, AProgramOnAVaultOfItsOwnAtTheSameNodeSeesNoneOfIt) {
  if (!kUnderDisplay) GTEST_SKIP() << "no display";
  const std::string other = Vault("Other");
  auto a = StartDevice("a");
  auto b = StartDevice("b");
  auto c = StartDevice("c", other);
  Write(VaultOf("a") / "Secret.md", "# Secret\n\nFor A and B only.\n");
  ASSERT_TRUE(Converge("Secret.md", {"For A and B only."}, "the note on B"));
  // B has it, so the node holds it; once the other vault's own bucket stands beside A and B's, its
  // program has synced with the node, and its quit asks for another round, which writes what it
  // holds.
  EXPECT_TRUE(appshell::testing::WaitFor([&] { return BucketsAtNode() == 2u; }, 60s));
  Quit(c);
  EXPECT_FALSE(fs::exists(fs::path(other) / "Secret.md"));
  for (const auto& entry : fs::recursive_directory_iterator(other)) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") {
      EXPECT_EQ(Read(entry.path()).find("For A and B only"), std::string::npos) << entry.path();
    }
  }
  Quit(a);
  Quit(b);
}

}  // namespace
}  // namespace tavry
