/*
 * Runs several devices of one vault in a single test process and moves changes between them by
 * copying chunks from one blob store to another. Opening a device derives its person's identity
 * and attaches home rights; Courier then finds what the other store lacks and passes it through
 * that device's ingest, or writes it straight to the store. VaultLab's constructor uses both to
 * reach a shared membership, and later edits are made on one device and spread from there. Folders
 * must be made before a device opens them.
 */
#include "membership/vault/vault_lab_test_util.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/clock.h"
#include "base/fs.h"
#include "base/panic.h"
#include "membership/rights/bindings.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "twodev/device.h"
#include "vident/identity.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {

std::shared_ptr<const VaultIdentity> AttachPersonRights(const vident::Root& person,
                                                        const std::string& hidden,
                                                        reconcile::Coordinator& vault,
                                                        reconcile::VaultSeams& seams) {
  std::shared_ptr<const VaultIdentity> identity =
      IdentityIn(person, vault.VaultId(), reconcile::ReadDeviceFile(hidden).value());
  HomeRights::AttachTo(
      vault, seams,
      HomeSelf{.id = identity->user.id.Hex(), .pinned_founder = {}, .identity = identity});
  return identity;
}

LabVault::LabVault(std::string name, const reconcile::TestDir& dir, const vident::Root& person,
                   LabAttach more)
    : name(std::move(name)), dir_(dir), person_(person), more_(std::move(more)) {
  // Stamped here and not in Open, so Reopen finds the folder as Close left it.
  EXPECT_TRUE(reconcile::StampNewVaultFolder(dir.hidden()).ok());
  Open();
}

void LabVault::Open() {
  reconcile::OpenOptions o = reconcile::Fast();
  o.store_fs_for_testing = disk;
  // Runs while OpenSettled opens the vault and sets `identity`, which Id and Know rely on
  // afterwards. It captures this object's address, which holds because a LabVault can be neither
  // copied nor moved.
  o.attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    identity = AttachPersonRights(person_, dir_.hidden(), v, seams);
    if (more_) more_(v, seams);
  };
  vault = reconcile::OpenSettled(dir_, std::move(o));
  rights = HomeRights::Of(*vault);
  // A reopened vault has a new coordinator, so the keys Know collected are published to it again;
  // at the first opening the list is empty.
  for (const auto& [device, key] : known_) {
    reconcile::Inside(*vault).device_keys().Publish(device, key);
  }
}

void LabVault::Know(const LabVault& other) {
  known_.emplace_back(other.identity->device_id, other.identity->device.pub);
  reconcile::Inside(*vault).device_keys().Publish(known_.back().first, known_.back().second);
}

void LabVault::Reopen() {
  Close();
  Open();
}

void LabVault::Close() {
  // Makes a second Close harmless: the destructor calls it even after a test has closed the vault.
  if (vault == nullptr) return;
  EXPECT_TRUE(vault->Close().ok());
  rights = nullptr;
  vault.reset();
}

LabVault::~LabVault() { Close(); }

namespace {

// The chunks of `from`'s store that `to`'s lacks, each with its bytes; the notes they belong to.
struct Missing {
  std::vector<std::pair<vsync::ChunkKey, std::vector<uint8_t>>> chunks;
  std::vector<vsync::NoteID> notes;
};

Missing MissingIn(LabVault& from, LabVault& to) {
  vsync::FSBlobStore& src = *reconcile::Inside(*from.vault).context().blobs;
  vsync::FSBlobStore& dst = *reconcile::Inside(*to.vault).context().blobs;
  Missing out;
  // Lists the source's notes whether or not anything of theirs is missing: if `to` holds two of a
  // note's three chunks, `chunks` gains one entry, and a note it holds in full is still named in
  // `notes`.
  out.notes = src.ListNotes().value();
  for (const vsync::NoteID& note : out.notes) {
    const std::vector<vsync::ChunkKey> keys = src.List(note).value();
    for (const vsync::ChunkKey& key : keys) {
      // A Get that fails for whatever reason counts the chunk as lacking.
      if (dst.Get(key).ok()) continue;
      out.chunks.emplace_back(key, src.Get(key).value());
    }
  }
  return out;
}

}  // namespace

int Courier::Carry(LabVault& from, LabVault& to) {
  const Missing missing = MissingIn(from, to);
  int refused = 0;
  for (const auto& [key, chunk] : missing.chunks) {
    // A refusal is recorded and counted but does not stop the loop, so the chunks behind it still
    // get their verdicts.
    auto took = reconcile::Inside(*to.vault).docs().ingest().Ingest(chunk, key);
    verdicts_.push_back({from.name, to.name, key, took.ok() ? "" : took.error().Text()});
    if (!took.ok()) ++refused;
  }
  EXPECT_TRUE(to.vault->incoming().ApplyChanged(missing.notes).ok());
  return refused;
}

void Courier::Force(LabVault& from, LabVault& to) {
  const Missing missing = MissingIn(from, to);
  vsync::FSBlobStore& dst = *reconcile::Inside(*to.vault).context().blobs;
  for (const auto& [key, chunk] : missing.chunks) EXPECT_TRUE(dst.Put(key, chunk).ok());
  // Comes last because it replaces the coordinator `dst` was reached through; pointers a test took
  // earlier from `to.vault` or `to.rights` are invalid from here on.
  to.Reopen();
}

namespace {

// Each device knows the signing keys of the others, as devices paired through the keyring do
// before any membership record names them.
void Pair(const std::vector<LabVault*>& devices) {
  for (LabVault* d : devices) {
    for (LabVault* other : devices) {
      if (d != other) d->Know(*other);
    }
  }
}

}  // namespace

OwnerPair::OwnerPair() : person(vident::NewRoot().value()) {
  EXPECT_TRUE(twodev::MakeTwoDevices(a_dir.root(), b_dir.root()).ok());
  o1 = std::make_unique<LabVault>("O1", a_dir, person);
  o2 = std::make_unique<LabVault>("O2", b_dir, person);
  Pair({o1.get(), o2.get()});
}

namespace {

// The result is kept as the member `made`, declared between `dirs` and `devices`, so the folders
// are filled before the first device opens. Moving that declaration would break the order.
bool MakeDevicesIn(const std::deque<reconcile::TestDir>& dirs) {
  std::vector<std::string> roots;
  for (const reconcile::TestDir& d : dirs) roots.push_back(d.root());
  const bool made = twodev::MakeDevices(roots).ok();
  EXPECT_TRUE(made);
  return made;
}

}  // namespace

// Each LabVault keeps a reference to its TestDir, so `dirs` gets its full size at once and is
// declared ahead of `devices`, to be destroyed after them.
VaultLab::VaultLab(const LabAttach& more, const std::vector<LabSpare>& spares)
    : dirs(5 + spares.size()),
      made(MakeDevicesIn(dirs)),
      owner(vident::NewRoot().value()),
      admin(vident::NewRoot().value()),
      reader(vident::NewRoot().value()),
      forger(vident::NewRoot().value()),
      outsider(vident::NewRoot().value()),
      devices([&] {
        std::vector<std::unique_ptr<LabVault>> out;
        for (auto [name, person] : {std::pair{"O1", &owner},
                                    {"O2", &owner},
                                    {"A1", &admin},
                                    {"R1", &reader},
                                    {"M1", &forger}}) {
          // `out.size()` is read before the push, so it numbers the new device: O1 takes folder 0,
          // M1 folder 4 and the first spare folder 5.
          out.push_back(std::make_unique<LabVault>(name, dirs[out.size()], *person, more));
        }
        for (const LabSpare& spare : spares) {
          out.push_back(std::make_unique<LabVault>(spare.name, dirs[out.size()],
                                                   spare.reader ? reader : owner, more));
        }
        return out;
      }()),
      o1(*devices[0]),
      o2(*devices[1]),
      a1(*devices[2]),
      r1(*devices[3]),
      m1(*devices[4]),
      clock_(base::NowUnixMillis()) {
  std::vector<LabVault*> all;
  for (const std::unique_ptr<LabVault>& d : devices) all.push_back(d.get());
  Pair(all);
  o1.rights->AdoptMembershipNow();
  Spread(o1);
  for (size_t i = 1; i < all.size(); ++i) {
    // Each adoption is carried back to O1 alone, which gathers the records; the newcomers get each
    // other's with the last Spread. A reader's spare comes up after R1, at index 3, has delivered
    // its record, so O1 can hand it on.
    LabVault* d = all[i];
    // A spare joins a person the membership lists already, as a paired device does; its own
    // concurrent record of them would fold with theirs.
    if (i >= 5) {
      EXPECT_EQ(courier.Carry(o1, *d), 0) << d->name;
    }
    d->rights->AdoptMembershipNow();
    EXPECT_EQ(courier.Carry(*d, o1), 0) << d->name;
  }
  // The owner gives each newcomer their role, then vouches for them at it.
  for (auto [d, given] : {std::pair{&a1, "admin"}, {&r1, "reader"}, {&m1, "writer"}}) {
    const std::string id = d->Id();
    const std::string role = given;
    EXPECT_TRUE(o1.rights
                    ->EditManifest([&](rights::Membership& m) -> base::Result<bool> {
                      // `at` throws for an unknown id, so the loop above must have brought the
                      // newcomer's record to O1 first.
                      m.members.at(id).role = role;
                      return true;
                    })
                    .ok());
    EXPECT_TRUE(o1.rights->ConfirmMember(id).value()) << d->name;
  }
  Spread(o1);
}

std::vector<LabVault*> VaultLab::Honest() { return {&o1, &o2, &a1, &r1}; }

LabVault& VaultLab::Spare(const std::string& name) {
  for (size_t i = 5; i < devices.size(); ++i) {
    if (devices[i]->name == name) return *devices[i];
  }
  throw base::Panic("the lab has no spare " + name);
}

void VaultLab::Spread(LabVault& from) {
  for (const std::unique_ptr<LabVault>& d : devices) {
    if (d.get() == &from) continue;
    // A refusal fails the test here, while Carry itself just returns the count.
    EXPECT_EQ(courier.Carry(from, *d), 0) << from.name << " to " << d->name;
  }
}

std::string VaultLab::Folder(const std::string& path) {
  EXPECT_TRUE(base::MakeDirs(dirs[0].root() + "/" + path, 0755).ok());
  EXPECT_TRUE(o1.vault->folders().FolderCreated(path).ok());
  Spread(o1);
  return o1.vault->folders().FolderIDAt(path);
}

rights::FolderRule VaultLab::SignedRule(const LabVault& by, const std::string& path,
                                        const std::string& subject, bool allow,
                                        const std::string& role) {
  // The folder id comes from O1 whoever signs, so the path must exist there. Tick gives each rule
  // a later time than the last, even within one millisecond: from 1000, two rules get 1001 and
  // 1002.
  rights::FolderRule r{.folder = o1.vault->folders().FolderIDAt(path),
                       .member = subject,
                       .allow = allow,
                       .role = role,
                       .set_by = by.Id(),
                       .at = Tick(),
                       .sig = {},
                       .removed = {}};
  // Signed once the other fields are set, with the person's key and not the device's; the vault id
  // goes into the binding too.
  r.sig = rights::SignBinding(
      by.identity->user.sign_priv.span(),
      rights::FolderRuleBinding(rights::kFolderRuleLabel, base::Hex(o1.vault->VaultId()), r));
  return r;
}

void VaultLab::SetRule(LabVault& by, const std::string& path, const std::string& subject,
                       bool allow, const std::string& role) {
  const rights::FolderRule r = SignedRule(by, path, subject, allow, role);
  EXPECT_TRUE(by.rights
                  ->EditManifest([&](rights::Membership& m) -> base::Result<bool> {
                    // Appended, not replaced: a second rule for the same subject stands beside the
                    // first.
                    m.rules[r.folder].push_back(r);
                    return true;
                  })
                  .value());
  Spread(by);
}

std::string VaultLab::OutsiderID() const {
  return vident::DeriveUser(outsider, o1.vault->VaultId(), 0).id.Hex();
}

std::string RoleOf(LabVault& device, const std::string& person, const std::string& path) {
  const auto at = device.rights->FolderRightsAt(path);
  if (!at) return "?";
  const rights::FolderRights& r = at->first;
  // Readers are checked first: a person listed in `roles` but not in `readers` gets "", and so
  // does a reader without a role.
  if (!r.readers.contains(person)) return "";
  auto role = r.roles.find(person);
  return role == r.roles.end() ? "" : role->second;
}

void ForgeOn(LabVault& device, const std::function<void(crdt::Doc&)>& write) {
  vsync::DocStore& docs = reconcile::Inside(*device.vault).docs();
  // Works on the document store directly, not through EditManifest. The home document must already
  // be there, and the result stays on this device until a Courier carries it on.
  crdt::Doc doc = docs.Load(vsync::kHomeManifestID).value();
  write(doc);
  EXPECT_TRUE(docs.Commit(doc, vsync::kHomeManifestID).ok());
}

}  // namespace tavry::membership
