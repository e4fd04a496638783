// Pairing devices of one person through the dev node on 127.0.0.1 over TLS: each device an
// identity folder of its own, the host's slot served on its task, the joiner dialling in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"
#include "devnode/devnode_process_test_util.h"
#include "identity/device_pairing.h"
#include "identity/identity.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "wsconn/dial.h"
#include "wsconn/node_address.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::identity {
namespace {

struct Person {
  reconcile::TestDir dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.root());

  Person() {
    std::array<uint8_t, 32> root;
    base::RandomBytes(root);
    EXPECT_TRUE(AdoptRootsAt(UserFile(), {{base::ToSecret(root), base::NowUnixMillis()}}).ok());
  }
  std::string UserFile() const { return dir.root() + "/user.json"; }
  vsync::DeviceFile Device() const { return *LoadOrInitPersonDevice(dir.root()); }
  vsync::PersonSet Set() const { return *LoadPersonSetLocked(*person, dir.root()); }
  std::vector<std::string> Roots() const {
    std::vector<std::string> out;
    for (const vident::RootEntry& r : LocalRootsAt(UserFile())) {
      out.emplace_back(r.root.begin(), r.root.end());
    }
    return out;
  }
};

// The device's own folder as names and bytes, to tell what a failed pairing wrote.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  const std::vector<std::string> names = base::ReadDirNames(dir).value();
  for (const std::string& name : names) {
    auto bytes = base::ReadFile(base::JoinPath(dir, name));
    files[name] = bytes.ok() ? *bytes : "";
  }
  return files;
}

// A hosting that is not a device of the person: the test takes a slot at the node and answers
// each joiner with `host_side`, given the slot.
class FakeHost {
 public:
  using Side = std::function<base::Result<void>(base::NetConn&, const std::string& slot)>;
  FakeHost(const std::string& address, Side host_side) {
    auto conn = wsconn::DialCloudMode(wsconn::NativeCloudUrl(address),
                                      static_cast<char>(cloudproto::Service::kPairHost));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    if (!conn.ok()) return;
    conn_ = std::move(*conn);
    auto slot = cloudproto::ReadPairHost(*conn_);
    EXPECT_TRUE(slot.ok()) << slot.error().Text();
    if (slot.ok()) slot_ = *slot;
    task_ = std::jthread([this, address, host_side] {
      (void)cloudproto::ServePairInvites(
          *conn_, [&] { return wsconn::DialCloud(wsconn::NativeCloudUrl(address)); },
          [&](base::NetConn& conn) { return host_side(conn, slot_); });
    });
  }
  ~FakeHost() {
    if (conn_) (void)conn_->Close();
  }
  const std::string& slot() const { return slot_; }

 private:
  std::unique_ptr<base::NetConn> conn_;
  std::string slot_;
  std::jthread task_;  // last: it uses the members above
};

class DevicePairingNode : public ::testing::Test {
 protected:
  void SetUp() override {
    started_ = devnode::testing::StartTlsNode(pki_);
    ASSERT_TRUE(started_.node);
    address_ = started_.address;
  }
  void TearDown() override {
    base::SetLogSink(nullptr);
    started_.node.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }

  // A's code for a new pairing; empty when the node gave none.
  std::string Host(DevicePairings& hosts, const DevicePairOptions& options = {}) {
    auto code = hosts.StartAt(address_, options);
    EXPECT_TRUE(code.ok()) << code.error().Text();
    return code.ok() ? *code : "";
  }

  wsconn::TestPki pki_;  // first: the node reads its files
  devnode::testing::TlsNode started_;
  std::string address_;
  Person a_, b_;
};

TEST_F(DevicePairingNode, TheJoinerBecomesOneOfThePersonsDevices) {
  DevicePairings hosts(a_.person);
  std::string code = Host(hosts);
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto joined = PairDeviceViaCloud(*b_.person, address_, " " + code + " ", "laptop");
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(joined->device.id, cloudproto::DeviceID{a_.Device().device_id});
  EXPECT_EQ(joined->first, vsync::VaultID{}) << "no vault offered";

  const vsync::DeviceID b = b_.Device().device_id;
  ASSERT_TRUE(reconcile::Eventually([&] { return a_.Roots() == b_.Roots(); }))
      << "both hold both roots";
  EXPECT_EQ(a_.Roots().size(), 2u);
  for (const Person* p : {&a_, &b_}) {
    const vsync::PersonSet set = p->Set();
    ASSERT_TRUE(set.Device(b) && set.Device(a_.Device().device_id));
    EXPECT_EQ(set.Device(b)->name, "laptop");
    EXPECT_EQ(set.Device(b)->box_pub, b_.Device().pub);
  }
  // One pairing per code.
  EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, code, "laptop").ok());
}

// Two devices on one machine both offer its host name: the second is told apart by a number, on
// the host and on the joiner alike.
TEST_F(DevicePairingNode, ASecondDeviceOfTheSameNameIsNumbered) {
  DevicePairings hosts(a_.person);
  ASSERT_TRUE(PairDeviceViaCloud(*b_.person, address_, Host(hosts), "laptop").ok());
  Person c;
  auto joined = PairDeviceViaCloud(*c.person, address_, Host(hosts), "laptop");
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  const vsync::DeviceID b = b_.Device().device_id, third = c.Device().device_id;
  for (const Person* p : {&a_, &c}) {
    const vsync::PersonSet set = p->Set();
    ASSERT_TRUE(set.Device(b) && set.Device(third));
    EXPECT_EQ(set.Device(b)->name, "laptop");
    EXPECT_EQ(set.Device(third)->name, "laptop (2)");
  }
}

// A code whose dialog closed pairs nobody, though it has time left; another code still pairs.
TEST_F(DevicePairingNode, AStoppedCodePairsNoDevice) {
  DevicePairings hosts(a_.person);
  const std::string stopped = Host(hosts), kept = Host(hosts);
  std::string typed = stopped;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  hosts.Stop(typed);
  EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, stopped, "laptop").ok());
  EXPECT_EQ(a_.Set().Device(b_.Device().device_id), nullptr);
  EXPECT_TRUE(PairDeviceViaCloud(*b_.person, address_, kept, "laptop").ok());
}

TEST_F(DevicePairingNode, AJoinerPresentingAnotherDevicesIdIsRefused) {
  // A's set knows A, and B's earlier device, since revoked.
  const vsync::DeviceFile old_b = b_.Device();
  ASSERT_TRUE(UpdatePersonSet(*a_.person, a_.dir.root(), [&](vsync::PersonSet& set) {
                for (const vsync::DeviceFile& f : {a_.Device(), old_b}) {
                  vsync::PersonDevice d;
                  d.id = cloudproto::DeviceID{f.device_id};
                  d.box_pub = f.pub;
                  d.sign_pub = f.sign_pub;
                  d.added_at = d.updated_at = 1;
                  set.devices.push_back(d);
                }
                set.devices.back().revoked_at = 2;
                return true;
              }).ok());
  std::mutex mu;  // the host's task logs
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    if (line.find("[pair]") != std::string_view::npos) lines.emplace_back(line);
  });
  auto logged = [&] {
    std::lock_guard lock(mu);
    return lines;
  };
  DevicePairings hosts(a_.person);
  const std::string code = Host(hosts);

  // B, not told it was revoked, presents its old id; then A's id under B's keys.
  EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, code, "b").ok());
  vsync::DeviceFile forged = old_b;
  forged.device_id = a_.Device().device_id;
  ASSERT_TRUE(
      atomicfile::WriteFile(b_.dir.root() + "/device.json", *vsync::MarshalDevice(forged), 0600)
          .ok());
  EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, code, "b").ok());
  ASSERT_TRUE(reconcile::Eventually([&] { return logged().size() >= 2; }));
  for (const std::string& line : logged()) {
    EXPECT_NE(line.find("[pair] a device did not pair: " + ErrOtherDevicesID.Text()),
              std::string::npos)
        << line;
  }
  const vsync::PersonSet set = a_.Set();
  EXPECT_EQ(set.devices.size(), 2u);
  EXPECT_EQ(set.Device(a_.Device().device_id)->box_pub, a_.Device().pub) << "A's record kept";
  EXPECT_NE(set.Device(old_b.device_id)->revoked_at, 0) << "the revocation kept";
}

TEST_F(DevicePairingNode, ADeviceThatKnowsItWasRevokedPairsAsANewDevice) {
  {
    DevicePairings hosts(a_.person);
    ASSERT_TRUE(PairDeviceViaCloud(*b_.person, address_, Host(hosts), "b").ok());
  }
  const vsync::DeviceID old_b = b_.Device().device_id;
  for (Person* p : {&a_, &b_}) {
    ASSERT_TRUE(UpdatePersonSet(*p->person, p->dir.root(), [&](vsync::PersonSet& set) {
                  for (vsync::PersonDevice& d : set.devices) {
                    if (d.id == old_b) d.revoked_at = base::NowUnixMillis();
                  }
                  return true;
                }).ok());
  }
  DevicePairings hosts(a_.person);
  auto again = PairDeviceViaCloud(*b_.person, address_, Host(hosts), "b");
  ASSERT_TRUE(again.ok()) << again.error().Text();
  const vsync::DeviceID new_b = b_.Device().device_id;
  EXPECT_NE(new_b, old_b);
  bool kept = false;
  const std::vector<std::string> names = base::ReadDirNames(b_.dir.root()).value();
  for (const std::string& name : names) {
    kept = kept || name.starts_with("device.json.revoked-");
  }
  EXPECT_TRUE(kept) << "the old identity stays beside the new";
  const vsync::PersonSet set = a_.Set();
  ASSERT_TRUE(set.Device(new_b) && set.Device(old_b));
  EXPECT_EQ(set.Device(new_b)->revoked_at, 0);
  EXPECT_NE(set.Device(old_b)->revoked_at, 0);
}

// The hosting counts failed pairings: after the third wrong secret even the right one is
// refused, and the host's set never lists the guesser.
TEST_F(DevicePairingNode, AWrongSecretThriceEndsTheHosting) {
  std::vector<std::string> lines = {};
  std::mutex mu;
  base::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    if (line.find("[pair] a device did not pair") != std::string_view::npos) lines.emplace_back();
  });
  auto failures = [&] {
    std::lock_guard lock(mu);
    return lines.size();
  };
  DevicePairings hosts(a_.person);
  const std::string code = Host(hosts);
  const std::string slot = code.substr(0, code.find('-'));
  for (const std::string guess : {"2222222222", "3333333333", "4444444444"}) {
    EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, slot + "-" + guess, "b").ok()) << guess;
  }
  ASSERT_TRUE(reconcile::Eventually([&] { return failures() == 3; }));
  EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, code, "b").ok())
      << "the hosting ended at its third failure";
  EXPECT_EQ(a_.Set().Device(b_.Device().device_id), nullptr);
  EXPECT_EQ(a_.Roots().size(), 1u);
  EXPECT_EQ(b_.Roots().size(), 1u);
}

// A host that is not the person's device can only guess the secret: the joiner learns nothing
// from it and keeps nothing of it, but the person-level key file it needs to pair at all.
TEST_F(DevicePairingNode, AFakeHostGuessingTheSecretLeavesTheJoinerAsItWas) {
  Person fake_person;
  const vsync::DeviceFile fake_file = fake_person.Device();
  std::atomic<int> answered{0};
  FakeHost fake(address_, [&](base::NetConn& conn, const std::string& slot) -> base::Result<void> {
    vsync::PersonDevice record;
    record.id = cloudproto::DeviceID{fake_file.device_id};
    record.box_pub = fake_file.pub;
    record.sign_pub = fake_file.sign_pub;
    const std::vector<vsync::RootEntry> roots;
    vsync::PairingSide side{"ABCDEFGHJK", slot, roots, fake_file, record};
    ++answered;
    auto got = vsync::PairDeviceAccept(conn, side, [&](const vsync::PersonDevice&) {
      vsync::PairAdmission admission;
      admission.set.devices.push_back(record);
      return base::Result<vsync::PairAdmission>(admission);
    });
    if (!got.ok()) return got.error();
    return base::Ok();
  });
  ASSERT_FALSE(fake.slot().empty());
  std::map<std::string, std::string> before = FilesIn(b_.dir.root());
  EXPECT_FALSE(PairDeviceViaCloud(*b_.person, address_, fake.slot() + "-MNPQRSTVWX", "b").ok());
  EXPECT_EQ(answered.load(), 1);
  std::map<std::string, std::string> after = FilesIn(b_.dir.root());
  EXPECT_EQ(after.erase("device.json"), 1u) << "made to pair with";
  before.erase("device.json");
  EXPECT_EQ(after, before) << "no set, no roots taken";
  EXPECT_EQ(b_.Roots().size(), 1u);
}

// Once the node joined two connections, a peer that says nothing is let go after a minute on
// either side: the host then serves the next joiner, and the joiner's call returns.
TEST_F(DevicePairingNode, ASilentPeerIsLetGoOnEitherSide) {
  std::atomic<int> failed{0};
  base::SetLogSink([&](std::string_view line) {
    if (line.find("[pair] a device did not pair") != std::string_view::npos) ++failed;
  });
  // A host that answers nothing.
  FakeHost silent_host(address_, [](base::NetConn& conn, const std::string&) -> base::Result<void> {
    std::array<char, 1> byte;
    while (conn.Read(byte).ok()) {
    }
    return base::Error::New("the joiner left");
  });
  Person c;
  auto joining = std::async(std::launch::async, [&] {
    return PairDeviceViaCloud(*c.person, address_, silent_host.slot() + "-ABCDEFGHJK", "c");
  });
  // A joiner that says nothing once the node joined it to A.
  DevicePairings hosts(a_.person);
  const std::string code = Host(hosts);
  auto silent_joiner = wsconn::DialCloudMode(wsconn::NativeCloudUrl(address_),
                                             static_cast<char>(cloudproto::Service::kPairJoin));
  ASSERT_TRUE(silent_joiner.ok());
  ASSERT_TRUE(cloudproto::JoinPairing(**silent_joiner, code.substr(0, code.find('-'))).ok());

  const auto bound = kJoinedPairingLife + std::chrono::seconds(60);
  ASSERT_EQ(joining.wait_for(bound), std::future_status::ready) << "the joiner's call returns";
  EXPECT_FALSE(joining.get().ok());
  const auto until = std::chrono::steady_clock::now() + bound;
  // Both hostings log the attempt they gave up: the silent host's once C left, A's once it let
  // its silent joiner go.
  while (failed.load() < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(failed.load(), 2) << "A let the silent joiner go";
  auto joined = PairDeviceViaCloud(*b_.person, address_, code, "b");
  EXPECT_TRUE(joined.ok()) << joined.error().Text();
  (void)(*silent_joiner)->Close();
}

// A host that holds its slot but never takes the joiner up leaves the joiner waiting to be
// joined: its call still ends once its life has passed, saying so, and writes nothing.
TEST_F(DevicePairingNode, AJoinerNeverJoinedEndsWhenItsLifeHasPassed) {
  auto host = wsconn::DialCloudMode(wsconn::NativeCloudUrl(address_),
                                    static_cast<char>(cloudproto::Service::kPairHost));
  ASSERT_TRUE(host.ok()) << host.error().Text();
  auto slot = cloudproto::ReadPairHost(**host);
  ASSERT_TRUE(slot.ok()) << slot.error().Text();
  const auto before = FilesIn(b_.dir.root());
  auto joining = std::async(std::launch::async, [&] {
    return PairDeviceViaCloud(*b_.person, address_, *slot + "-ABCDEFGHJK", "b",
                              std::chrono::seconds(2));
  });
  ASSERT_EQ(joining.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto joined = joining.get();
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error(), ErrPairingTimedOut);
  EXPECT_EQ(FilesIn(b_.dir.root()), before);
  (void)(*host)->Close();
}

}  // namespace
}  // namespace tavry::identity
