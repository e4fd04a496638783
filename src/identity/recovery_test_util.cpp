/*
 * Fixtures for the recovery tests: a development node, hand-made set records, and a Device with
 * its own folder and person context. Device's constructor prepares the keys and, on request, a
 * person set listing the device; the later helpers read or change that set on disk through Set and
 * Edit.
 */
#include "identity/recovery_test_util.h"

#include "failure/failure.h"
#include "identity/identity.h"

namespace tavry::identity::testing {

TestNode StartNode(devnode::Faults faults) {
  devnode::Options options;
  options.faults = std::move(faults);
  TestNode out;
  out.node = *devnode::Node::Start(options);
  // Only the tcp address is kept; without that transport `address` stays empty.
  for (const auto& [transport, address] : out.node->Addresses()) {
    if (transport == "tcp") out.address = "tcp://" + address;
  }
  return out;
}

std::string Code(const base::Error& err) {
  const failure::CodedError* coded = failure::Find(err);
  return coded == nullptr ? "" : coded->code();
}

// The ID is made from the one number, so records in the same set need different numbers.
vsync::PersonDevice DeviceNamed(uint8_t id, const std::string& name, int64_t revoked_at) {
  vsync::PersonDevice d;
  d.id = {id};
  d.name = name;
  d.revoked_at = revoked_at;
  return d;
}

vsync::VaultEntry VaultNamed(uint8_t id, const std::string& node, const std::string& name,
                             int64_t forgotten_at) {
  vsync::VaultEntry e;
  e.vault_id = {id};
  e.node = node;
  e.name = name;
  // A fixed time keeps the entry independent of the clock.
  e.added_at = e.updated_at = 1;
  e.forgotten_at = forgotten_at;
  return e;
}

vsync::PersonDevice RecordOf(const vsync::DeviceFile& self, const std::string& name) {
  vsync::PersonDevice d;
  d.id = cloudproto::DeviceID{self.device_id};
  d.box_pub = self.pub;
  d.sign_pub = self.sign_pub;
  d.name = name;
  d.platform = "linux";
  d.added_at = d.updated_at = 1;
  return d;
}

// Both `person` and `self` are built from `dir`, so `dir` must be declared before them in the
// class.
Device::Device(const std::string& default_node, bool with_person, const std::string& name)
    : person(std::make_shared<reconcile::PersonContext>(dir.root())),
      self(*LoadOrInitPersonDevice(dir.root())) {
  if (!default_node.empty()) {
    // The name is captured by copy because the callback outlives the constructor's argument.
    person->SetDefaultNode([default_node] { return reconcile::DefaultNode{default_node, 0}; });
  }
  if (!with_person) return;
  (void)LoadIdentityAt(*person, "", vsync::VaultID{}, self);  // makes "user.json"
  // Read only after the identity has been loaded above, since that step creates the file.
  std::vector<vident::RootEntry> roots = LocalRoots(*person);
  Edit([&](vsync::PersonSet& set) {
    set.devices.push_back(RecordOf(self, name));
    for (const vident::RootEntry& r : roots) {
      set.roots.push_back({gob::Bytes(r.root.begin(), r.root.end()), r.created_at});
    }
  });
}

vsync::PersonSet Device::Set() { return *LoadPersonSetLocked(*person, dir.root()); }

void Device::Edit(const std::function<void(vsync::PersonSet&)>& edit) {
  (void)UpdatePersonSet(*person, dir.root(), [&](vsync::PersonSet& set) {
    edit(set);
    // Reports true for every edit, even one that changed nothing.
    return true;
  });
}

void Device::AddVault(uint8_t id, const std::string& node, const std::string& name) {
  Edit([&](vsync::PersonSet& set) { set.vaults.push_back(VaultNamed(id, node, name)); });
}

// Needs this device to be listed in the set already, as the lookup result is dereferenced.
vsync::PersonDevice Device::Record() { return *Set().Device(self.device_id); }

}  // namespace tavry::identity::testing
