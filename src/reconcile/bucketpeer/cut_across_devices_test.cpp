// History cuts across devices of one vault, each device a whole vault in a folder of its own and
// every run of it a process of its own, syncing through the dev node on 127.0.0.1 over TLS: a
// device with unsent writing takes another device's cut up and puts its writing back on top, also
// when it is killed at any step of taking the cut up; two devices that cut apart leave every
// device with the same cut.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "twodev/device.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/docstore/child_test_util.h"
#include "vsync/keys/keyring_file.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile {
namespace {

using Work = std::function<base::Result<std::string>(Coordinator&)>;

constexpr char kNote[] = "a.md";

// What one run of a device ended with: its exit status and what it wrote (or why it failed).
struct Ran {
  int exit = -1;
  std::string out;
};

// The devices of one vault in folders of their own and the node they sync through.
class Devices {
 public:
  Devices(int count, const std::string& node) : node_(node) {
    std::vector<std::string> roots;
    for (int d = 0; d < count; ++d) {
      roots.push_back(dirs_.emplace_back(std::make_unique<TestDir>())->root());
    }
    if (auto made = twodev::MakeDevices(roots); !made.ok()) throw base::Panic(made.error().Text());
    for (const auto& dir : dirs_) {
      if (auto stamped = StampNewVaultFolder(dir->hidden()); !stamped.ok()) {
        throw base::Panic(stamped.error().Text());
      }
    }
  }

  // Runs `work` in a process of its own on device `d`'s vault, opened as the program opens it
  // and trusting the other devices' keys, then closes the vault.
  Ran Run(int d, const Work& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      base::Result<std::string> result = OpenAndRun(d, work);
      const std::string out = result.ok() ? *result : result.error().Text();
      if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) _exit(3);
      _exit(result.ok() ? 0 : 1);
    }
    close(fds[1]);
    Ran ran;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) ran.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ran.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
  }

  // Runs `work` on device `d` as Run does, and kills the process with SIGKILL once taking up a
  // cut reaches `step`; false when the process ended before it did.
  bool KilledAt(int d, std::string_view step, const Work& work) {
    vsync::testing::KilledChild child([&](int out) {
      auto c = Open(d);
      if (!c.ok()) _exit(1);
      Inside(**c).docs().cuts().cut_step_for_testing = [&](std::string_view at) {
        if (at != step) return;
        if (::write(out, "x", 1) != 1) _exit(3);
        pause();
      };
      (void)work(**c);
      _exit(4);  // the step never came
    });
    char got = 0;
    if (read(child.in(), &got, 1) != 1) return false;
    return child.Kill();
  }

  // One whole round of the device's store with the home bucket, and the vault brought up to date
  // with what landed.
  base::Result<std::string> Round(Coordinator& c) const {
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<CloudBlobPeer> home,
                           CloudBlobPeer::Dial(node_, HomeBucketOf(Inside(c).keyring())));
    vsync::BucketSync sync(Inside(c).docs());
    vsync::RoundResult round = sync.SyncBlobs(*home);
    (void)home->Close();
    if (!round.ok()) return *round.error;
    TAVRY_RETURN_IF_ERROR(c.incoming().ApplyChanged(round.landed));
    return std::string();
  }

 private:
  base::Result<std::string> OpenAndRun(int d, const Work& work) {
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Coordinator> c, Open(d));
    return work(*c);  // the vault closes before the result is sent
  }
  base::Result<std::unique_ptr<Coordinator>> Open(int d) {
    base::SetLogSink([](std::string_view) {});
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Coordinator> c,
                           Coordinator::Open(dirs_[size_t(d)]->root(), Fast()));
    if (!c->WaitSettled()) return base::Error::New("the vault did not settle");
    for (const auto& other : dirs_) {
      TAVRY_ASSIGN_OR_RETURN(std::string bytes,
                             base::ReadFile(base::JoinPath(other->hidden(), "device.json")));
      TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile device, vsync::ParseDevice(bytes));
      if (auto signing = device.SigningKey()) {
        Inside(*c).device_keys().Publish(device.device_id, signing->pub);
      }
    }
    return c;
  }

  std::string node_;
  std::vector<std::unique_ptr<TestDir>> dirs_;
};

::testing::AssertionResult Fine(const Ran& ran) {
  if (ran.exit == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit " << ran.exit << ": " << ran.out;
}

// The note's body and, after a "|", its cut's hash ("-" while it is not cut).
base::Result<std::string> BodyAndCut(Coordinator& c) {
  auto note = Inside(c).index().IDForPath(kNote);
  if (!note) return base::Error::New("the note is not indexed");
  const vsync::CutState cut = Inside(c).docs().snapshots().CutStateOf(*note);
  return BodyAt(c, kNote) + "|" + (cut.cut ? base::Hex(cut.hash) : "-");
}

Work Writes(std::string body) {
  return [body](Coordinator& c) -> base::Result<std::string> {
    TAVRY_RETURN_IF_ERROR(c.edits().SetNoteBody(kNote, body));
    return std::string();
  };
}

class CutAcrossDevices : public ::testing::Test {
 protected:
  CutAcrossDevices() { setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1); }
  ~CutAcrossDevices() override { unsetenv("TAVRY_CLOUD_CA"); }

  // Device 0 writes the note and every device takes it in.
  void Share(Devices& devices, int count) {
    ASSERT_TRUE(Fine(devices.Run(0, [&](Coordinator& c) -> base::Result<std::string> {
      TAVRY_RETURN_IF_ERROR(c.edits().CreateNote(kNote, "first\n"));
      return devices.Round(c);
    })));
    for (int d = 1; d < count; ++d) ASSERT_TRUE(Fine(RoundOn(devices, d)));
  }
  Ran RoundOn(Devices& devices, int d) {
    return devices.Run(d, [&](Coordinator& c) { return devices.Round(c); });
  }
  // Device `d` writes `body` over the note, cuts its history and sends the cut.
  Ran CutOn(Devices& devices, int d, const std::string& body) {
    return devices.Run(d, [&](Coordinator& c) -> base::Result<std::string> {
      TAVRY_RETURN_IF_ERROR(c.edits().SetNoteBody(kNote, body));
      TAVRY_RETURN_IF_ERROR(c.history().CutHistory(*Inside(c).index().IDForPath(kNote)));
      return devices.Round(c);
    });
  }
  Ran Read(Devices& devices, int d) { return devices.Run(d, BodyAndCut); }

  wsconn::TestPki pki_;
  devnode::testing::DevNode node_{devnode::testing::TlsArgs(pki_)};
};

constexpr char kBoth[] = "first\ntyped on B\nfrom A\n";

TEST_F(CutAcrossDevices, ADeviceWithUnsentWritingKeepsItOverAnotherDevicesCut) {
  ASSERT_TRUE(node_.ready());
  Devices devices(2, node_.Address("tls"));
  Share(devices, 2);
  ASSERT_TRUE(Fine(devices.Run(1, Writes("first\ntyped on B\n"))));
  ASSERT_TRUE(Fine(CutOn(devices, 0, "first\nfrom A\n")));

  ASSERT_TRUE(Fine(RoundOn(devices, 1)));
  const Ran b = Read(devices, 1);
  ASSERT_EQ(b.exit, 0) << b.out;
  EXPECT_EQ(b.out.substr(0, b.out.find('|')), kBoth);
  // What B put back reaches A on top of A's own cut.
  ASSERT_TRUE(Fine(RoundOn(devices, 1)));
  ASSERT_TRUE(Fine(RoundOn(devices, 0)));
  EXPECT_EQ(Read(devices, 0).out, b.out);
}

TEST_F(CutAcrossDevices, ADeviceKilledWhileTakingUpACutResumesOnReopenWithNothingLost) {
  ASSERT_TRUE(node_.ready());
  for (const char* step : {"arriving", "stored", "kept", "slot", "let go"}) {
    SCOPED_TRACE(step);
    Devices devices(2, node_.Address("tls"));
    Share(devices, 2);
    ASSERT_TRUE(Fine(devices.Run(1, Writes("first\ntyped on B\n"))));
    ASSERT_TRUE(Fine(CutOn(devices, 0, "first\nfrom A\n")));

    ASSERT_TRUE(devices.KilledAt(1, step, [&](Coordinator& c) { return devices.Round(c); }));
    ASSERT_TRUE(Fine(RoundOn(devices, 1)));
    const Ran b = Read(devices, 1);
    ASSERT_EQ(b.exit, 0) << b.out;
    EXPECT_EQ(b.out.substr(0, b.out.find('|')), kBoth);
    EXPECT_NE(b.out.substr(b.out.find('|')), "|-");
    // Put back once: the next start and round leave it as it is.
    ASSERT_TRUE(Fine(RoundOn(devices, 1)));
    EXPECT_EQ(Read(devices, 1).out, b.out);
  }
}

TEST_F(CutAcrossDevices, CutsMadeApartLeaveEveryDeviceWithTheSameCut) {
  ASSERT_TRUE(node_.ready());
  Devices devices(3, node_.Address("tls"));
  Share(devices, 3);
  ASSERT_TRUE(Fine(CutOn(devices, 0, "first\nfrom A\n")));
  ASSERT_TRUE(Fine(CutOn(devices, 2, "first\nfrom C\n")));
  // A third pass: the device whose cut lost puts its writing back in one round and sends it in
  // the next, which may come after the others' last.
  for (int pass = 0; pass < 3; ++pass) {
    for (int d : {0, 1, 2}) ASSERT_TRUE(Fine(RoundOn(devices, d)));
  }
  const Ran a = Read(devices, 0);
  ASSERT_EQ(a.exit, 0) << a.out;
  EXPECT_NE(a.out.substr(a.out.find('|')), "|-");
  // Whichever cut wins, the writing inside the other is put back on top of it by its device.
  for (const char* line : {"first\n", "from A\n", "from C\n"}) {
    EXPECT_NE(a.out.find(line), std::string::npos) << line << " is lost: " << a.out;
  }
  EXPECT_EQ(Read(devices, 1).out, a.out);
  EXPECT_EQ(Read(devices, 2).out, a.out);
}

}  // namespace
}  // namespace tavry::reconcile
