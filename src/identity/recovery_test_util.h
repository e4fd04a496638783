// What the recovery tests share: a device of the person (an identity folder with "user.json" and
// person-level keys, a context of its own, listed in its own set) and dev nodes in this process
// over TCP, each with the fault switches a test needs.
#ifndef TAVRY_IDENTITY_RECOVERY_TEST_UTIL_H_
#define TAVRY_IDENTITY_RECOVERY_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "devnode/node.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/person/person_set.h"

namespace tavry::identity::testing {

// A node in this process; `Address` is what a vault entry or the default names.
struct TestNode {
  std::unique_ptr<devnode::Node> node;
  std::string address;
  uint64_t Requests(const std::string& kind) const { return node->recovery().Requests(kind); }
};
TestNode StartNode(devnode::Faults faults = {});

struct Device {
  reconcile::TestDir dir;
  std::shared_ptr<reconcile::PersonContext> person;
  vsync::DeviceFile self;

  // A person of its own, or nobody (no "user.json") when `with_person` is false; `default_node`
  // empty for none.
  explicit Device(const std::string& default_node, bool with_person = true,
                  const std::string& name = "laptop");
  const std::string& root() const { return dir.root(); }
  vsync::PersonSet Set();
  void Edit(const std::function<void(vsync::PersonSet&)>& edit);
  // A live vault entry at `node` ("" for none) named `name`.
  void AddVault(uint8_t id, const std::string& node, const std::string& name = "Notes");
  // This device's record as the set holds it.
  vsync::PersonDevice Record();
};

// Records of a test's own making.
vsync::PersonDevice DeviceNamed(uint8_t id, const std::string& name, int64_t revoked_at = 0);
vsync::VaultEntry VaultNamed(uint8_t id, const std::string& node, const std::string& name,
                             int64_t forgotten_at = 0);

// The code of the first coded error in `err`'s chain; "" for none.
std::string Code(const base::Error& err);

// A record of `self`'s person-level keys named `name`.
vsync::PersonDevice RecordOf(const vsync::DeviceFile& self, const std::string& name);

}  // namespace tavry::identity::testing

#endif  // TAVRY_IDENTITY_RECOVERY_TEST_UTIL_H_
