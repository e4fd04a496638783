// Devices for the pairing, keyring-fetch and scope-invitation tests: a person-level device with
// its key file, record and roots; two devices of one vault whose keyrings list each other; a
// person joining a scope; and a pipe whose two ends run one exchange each on a task of their own.
#ifndef TAVRY_VSYNC_PAIRING_PAIRING_TEST_UTIL_H_
#define TAVRY_VSYNC_PAIRING_PAIRING_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/conn.h"
#include "base/crypto.h"
#include "cloudmux/pipe_test_util.h"
#include "vident/identity.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/pairing/pairing.h"
#include "vsync/pairing/scope_invite.h"
#include "vsync/person/person_seal.h"

namespace tavry::vsync::testing {

struct PersonLevelDevice {
  DeviceFile file;
  PersonDevice record;
  std::vector<RootEntry> roots;

  explicit PersonLevelDevice(std::string name) : file(*NewDeviceFile()) {
    record.id = cloudproto::DeviceID{file.device_id};
    record.box_pub = file.pub;
    record.sign_pub = file.sign_pub;
    record.name = std::move(name);
    record.platform = "linux";
    record.added_at = 1700000000000;
    record.updated_at = 1700000000001;
    roots.push_back(RootEntry{{1, 2, 3, static_cast<uint8_t>(record.name.size())}, 1700000000002});
  }
  PairingSide Side(std::string_view secret, std::string_view slot) const {
    return PairingSide{secret, slot, roots, file, record};
  }
};

// A normalised person set of one root, told apart by `b`.
inline PersonSet OneRootSet(uint8_t b) {
  PersonSet set;
  set.version = 1;
  set.roots.push_back(RootEntry{gob::Bytes(32, b), 1700000000000});
  return set;
}

// An owner vault with two devices, `a` and `b`, both opened from the one shared file.
struct VaultPair {
  VaultPair() {
    MadeRing made = *NewVaultIn(nullptr);
    a_device = made.device;
    b_device = *NewDeviceFile();
    file = *made.ring->AuthorizeDevice(b_device.device_id, b_device.pub);
    a = *Open(file, a_device);
    b = *Open(file, b_device);
  }
  DeviceFile a_device, b_device;
  KeyringFile file;
  KeyringPtr a, b;
};

// Runs `left` and `right` on the two ends of a pipe at once; each end is closed when its side
// returns, as a caller closes its connection.
template <typename L, typename R>
auto RunPair(L left, R right) {
  auto [a, b] = cloudmux::Pipe();
  decltype(right(*b)) right_result = base::Error::New("not run");
  std::thread other([&, conn = b.get()] {
    right_result = right(*conn);
    (void)conn->Close();
  });
  auto left_result = left(*a);
  (void)a->Close();
  other.join();
  return std::pair(std::move(left_result), std::move(right_result));
}

// A person of a scope invitation's joining side: their user in the vault that holds the scope,
// and a device of theirs certified by that user.
struct JoiningPerson {
  explicit JoiningPerson(const std::array<uint8_t, 16>& vault) {
    base::Key32 root;
    base::RandomBytes(root.mutable_span());
    user = vident::DeriveUser(root, vault, 0);
    device_key = *vident::NewDeviceKey();
    base::RandomBytes(std::span(device));
    base::RandomBytes(std::span(device_box));
  }
  ScopeJoiner Record(int64_t at = 1700000000000) const {
    ScopeJoiner j;
    j.user = user.id.bytes;
    j.sign_pub.assign(user.sign_pub.begin(), user.sign_pub.end());
    j.box_pub = user.box_pub;
    j.device = device;
    j.device_sign.assign(device_key.pub.begin(), device_key.pub.end());
    const auto cert = user.CertifyDevice(device, device_key.pub, device_box, at);
    j.cert.assign(cert.begin(), cert.end());
    j.cert_at = at;
    j.platform = "linux";
    j.device_box_pub = device_box;
    return j;
  }
  vident::User user;
  vident::DeviceKey device_key;
  vident::DeviceID device{};
  std::array<uint8_t, 32> device_box{};
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_PAIRING_PAIRING_TEST_UTIL_H_
