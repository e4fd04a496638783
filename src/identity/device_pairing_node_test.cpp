// Pairing devices of one person through the dev node on 127.0.0.1 over TLS: each device an
// identity folder of its own, the host's slot served on its task, the joiner dialling in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "devnode/devnode_process_test_util.h"
#include "identity/device_pairing.h"
#include "identity/identity.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/test_dir_test_util.h"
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

}  // namespace
}  // namespace tavry::identity
