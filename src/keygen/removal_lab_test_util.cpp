/*
 * Builds a set of test vaults around one loopback dev node and brings them to the state a removal
 * test starts from. The constructor starts the node, makes the devices, strips the reader copies
 * of their master and reopens every device with the authority attached. O1 then rotates the home
 * key, and the courier carries the result round until the reader copies report the new generation.
 * A step that gives up on the way leaves its reason in `error` and `ready` false. The port
 * StartNode remembers is what Dial gives each vault, so a restarted node is found where it was.
 */
#include "keygen/removal_lab_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "keygen/home_keys.h"
#include "keygen/take_up.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/vault_authority.h"
#include "notedoc/manifest/bases.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/vault_round.h"
#include "vaultlinks/vault_links.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::keygen::testing {

using membership::LabVault;

// The home key is read before the file is stripped, because the reopened ring has to be handed it
// back. A failing ASSERT returns from this helper only; the constructor learns of it through
// HasFatalFailure.
void MakeHomeOnly(LabVault& d) {
  const vsync::Keyring::GenKey now = d.vault->sync().CurrentKeyring()->HomeKey();
  const std::string path = d.vault->Root() + "/.tavry/" + std::string(reconcile::kKeyringFile);
  vsync::KeyringFile file = vsync::ParseKeyring(base::ReadFile(path).value()).value();
  file.home_only = true;
  // The device entries stay listed and lose only their sealed copy, so the reopened ring has
  // nothing to unwrap a master from.
  for (vsync::DeviceWrap& w : file.devices) w.sealed.reset();
  ASSERT_TRUE(atomicfile::WriteFile(path, vsync::MarshalKeyring(file), 0600).ok());
  d.Reopen();
  ASSERT_FALSE(d.vault->sync().CurrentKeyring()->HasMaster());
  ASSERT_TRUE(TakeUpHomeGenerations(*d.vault, {{now.gen, now.key}}).ok());
}

crdt::Doc Manifest(LabVault& d) {
  return reconcile::Inside(*d.vault).docs().Load(vsync::kHomeManifestID).value();
}

uint16_t HomeGen(LabVault& d) { return d.vault->sync().CurrentKeyring()->HomeKey().gen; }

void RemovalLab::AttachParts(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  // Keyed by the vault's root, so a reopened vault gets the same links object again instead of a
  // second one.
  std::unique_ptr<nodelinks::NodeLinks>& links = links_[vault.Root()];
  if (links == nullptr) links = std::make_unique<nodelinks::NodeLinks>();
  syncround::VaultRound::AttachTo(vault, vaultlinks::VaultLinks::AttachTo(vault, *links), seams);
  // False while VaultLab first opens the devices, so the authority is attached only at openings
  // after the constructor sets the flag.
  if (judged_) {
    membership::VaultAuthority::AttachTo(vault, seams, *membership::HomeRights::Of(vault));
  }
  HomeKeys::AttachTo(vault, seams);
  if (more_) more_(vault, seams);
}

RemovalLab::RemovalLab(membership::LabAttach more, const std::vector<membership::LabSpare>& spares)
    : more_(std::move(more)) {
  StartNode();
  if (node_ == nullptr) return;
  lab_ = std::make_unique<membership::VaultLab>(
      [this](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
        AttachParts(vault, seams);
      },
      spares);
  if (!lab_->made) {
    error = "the lab's devices were not made";
    return;
  }
  std::vector<LabVault*> home_only = {&lab_->r1};
  for (const membership::LabSpare& spare : spares) {
    if (spare.reader) home_only.push_back(&lab_->Spare(spare.name));
  }
  for (LabVault* d : home_only) MakeHomeOnly(*d);
  // Every device pinned the founder as it adopted the membership; from here on each judges what
  // arrives by its author's standing.
  judged_ = true;
  // This is also the first time the lab's devices are told the node's address, since VaultLab
  // opened them without Dial.
  for (auto& d : lab_->devices) Reopen(*d);
  // The history written before reaches R1 only as the bases of a generation sealed to it.
  {
    // RotatePastOwedRemovals takes the same lock around its rotation. The block ends before the
    // wait below, so the lock is not held while the bases are made.
    reconcile::SyncLock::Exclusive keys = lab_->o1.vault->sync_lock().Exclude();
    base::Result<void> rotated = HomeKeys::Of(*lab_->o1.vault)->RotateHomeGeneration();
    if (!rotated.ok()) {
      error = rotated.error().Text();
      return;
    }
  }
  const uint16_t gen = HomeGen(lab_->o1);
  if (!reconcile::Eventually([&] { return notedoc::HomeBasesDone(Manifest(lab_->o1), gen); })) {
    error = "the first rotation's bases were not made";
    return;
  }
  for (auto& d : lab_->devices) {
    if (d.get() != &lab_->o1) lab_->courier.Carry(lab_->o1, *d);
  }
  for (LabVault* d : home_only) {
    lab_->courier.Carry(lab_->o1, *d);
    if (!reconcile::Eventually([&] { return HomeGen(*d) == gen; })) {
      error = d->name + " did not take the first rotation up: at " + std::to_string(HomeGen(*d));
      return;
    }
  }
  // Catches an ASSERT that failed inside MakeHomeOnly, which sets no `error`.
  ready = !::testing::Test::HasFatalFailure();
}

// The vaults close first, while the node they dial and the links they were attached with still
// exist.
RemovalLab::~RemovalLab() {
  lab_.reset();
  node_.reset();
}

void RemovalLab::StartNode() {
  devnode::Options options;
  options.data = node_dir_.root() + "/node";
  // Empty at the first start, which leaves the listen option alone; a restart asks for the port
  // learned then. From an address ending in ":4100" the loop below keeps "4100".
  if (!port_.empty()) options.listen = "127.0.0.1:" + port_;
  auto node = devnode::Node::Start(std::move(options));
  if (!node.ok()) {
    error = node.error().Text();
    return;
  }
  node_ = *std::move(node);
  for (const auto& [transport, address] : node_->Addresses()) {
    if (transport == "tcp") port_ = address.substr(address.rfind(':') + 1);
  }
}

void RemovalLab::StopNode() { node_.reset(); }

void RemovalLab::Dial(LabVault& d) {
  d.vault->sync().cloud().SetCloudURL("tcp://127.0.0.1:" + port_);
}

void RemovalLab::Reopen(LabVault& d) {
  d.Reopen();
  // The held generations, as the scope registry installs them at open.
  const std::string hidden = d.vault->Root() + "/.tavry";
  membership::SplitHome(
      *d.vault->sync().CurrentKeyring(),
      membership::LoadScopeKeys(hidden, reconcile::ReadDeviceFile(hidden).value()));
  Dial(d);
}

base::Result<void> RemovalLab::Round(LabVault& d) {
  return d.vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false);
}

// `done` is asked before the first round, so a condition already met runs none. Failed rounds are
// ignored and tried again, which lets a test wait across a stopped node. The deadline is checked
// between rounds, so one under way can overrun it.
bool RemovalLab::RoundsUntil(LabVault& d, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    (void)Round(d);
  }
  return true;
}

// The attach function captures this lab and the vault uses its links, so the returned device must
// be destroyed before the lab is.
std::unique_ptr<LabVault> RemovalLab::Open(const std::string& name, const reconcile::TestDir& dir,
                                           const vident::Root& person) {
  auto d = std::make_unique<LabVault>(
      name, dir, person, [this](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
        AttachParts(vault, seams);
      });
  Dial(*d);
  return d;
}

// Looks only at the sessions `a` holds; a test that needs both directions asks twice with the
// arguments swapped.
bool RemovalLab::Connected(LabVault& a, LabVault& b) {
  // Sessions come up as the node's presence finds the peer, which a loaded machine slows.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (syncround::VaultRound::Of(*a.vault)->sessions().Get(a.vault->VaultId(),
                                                             b.identity->device_id) == nullptr) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavry::keygen::testing
