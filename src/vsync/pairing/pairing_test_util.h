// Devices for the pairing and keyring-fetch tests: a person-level device with its key file,
// record and roots; two devices of one vault whose keyrings list each other; and a pipe whose
// two ends run one exchange each on a task of their own.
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
#include "cloudmux/pipe_test_util.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/pairing/pairing.h"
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

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_PAIRING_PAIRING_TEST_UTIL_H_
