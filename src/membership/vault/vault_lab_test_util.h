// The rights lab as devices: one vault of four people, each device with its own vault folder,
// ".tavry", store and coordinator, its home membership adopted as the program does, and a
// courier that carries chunks between their stores.
//
//   VaultLab lab;                           // owner (O1, O2), admin (A1), reader (R1), forger (M1)
//   lab.Folder("A");                        // made on O1, spread to every device
//   ForgeOn(lab.m1, [&](crdt::Doc& d) { ... });   // the forger's device writes what it likes
//   lab.Spread(lab.m1);                     // through every other device's receive path
//   lab.a1.rights->RoleAt("A");             // "admin"
//
// Every device holds the vault key and knows the others' device keys, as devices of one vault
// paired through its keyring do; what each may do comes from the membership alone.
#ifndef TAVRY_MEMBERSHIP_VAULT_VAULT_LAB_TEST_UTIL_H_
#define TAVRY_MEMBERSHIP_VAULT_VAULT_LAB_TEST_UTIL_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "membership/rights/records.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/test_dir_test_util.h"
#include "vident/roots.h"
#include "vsync/fsys/fsys.h"

namespace tavry::membership {

// Parts of later layers a lab device attaches after its home rights; may be empty.
using LabAttach = std::function<void(reconcile::Coordinator&, reconcile::VaultSeams&)>;

// Attaches `person`'s home rights to the vault opening from the hidden folder `hidden`, as this
// device's person there, the way the program does at open; their identity in the vault.
std::shared_ptr<const VaultIdentity> AttachPersonRights(const vident::Root& person,
                                                        const std::string& hidden,
                                                        reconcile::Coordinator& vault,
                                                        reconcile::VaultSeams& seams);

// One device of a vault made by twodev::MakeDevices, opened with `person`'s identity there.
struct LabVault {
  LabVault(std::string name, const reconcile::TestDir& dir, const vident::Root& person,
           LabAttach more = nullptr);
  ~LabVault();
  LabVault(const LabVault&) = delete;
  LabVault& operator=(const LabVault&) = delete;

  // This person's member id in the vault.
  std::string Id() const { return identity->user.id.Hex(); }
  // Trusts `other`'s device key as this vault's keyring pairs its devices, now and after every
  // reopening.
  void Know(const LabVault& other);
  // Closes the vault and opens it again from its folder, as after a restart; opens a closed one.
  void Reopen();
  // Closes the vault, as before the process ends; for a test that opens the folder elsewhere.
  void Close();

  const std::string name;
  std::shared_ptr<const VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> vault;
  HomeRights* rights = nullptr;
  // The file system of the store at the next opening, outliving it; null: the real disk.
  vsync::Fs* disk = nullptr;

 private:
  void Open();

  const reconcile::TestDir& dir_;
  const vident::Root person_;
  const LabAttach more_;
  std::vector<std::pair<vsync::DeviceID, vsync::PubKey>> known_;
};

// What the receive path said of one chunk: "" when it took it in, else its refusal.
struct Verdict {
  std::string from, to;
  vsync::ChunkKey key;
  std::string refused;
};

// Carries chunks between the lab's stores and keeps every verdict.
class Courier {
 public:
  // Every chunk of `from`'s store that `to`'s lacks, through `to`'s receive path, then taken up
  // there; how many were refused.
  int Carry(LabVault& from, LabVault& to);
  // The same chunks written straight into `to`'s blob store, past every check, and read there
  // once `to` opens again.
  void Force(LabVault& from, LabVault& to);

  const std::vector<Verdict>& verdicts() const { return verdicts_; }

 private:
  std::vector<Verdict> verdicts_;
};

// Two devices of one person, as a vault made before memberships opens on both; each knows the
// other's device key.
struct OwnerPair {
  OwnerPair();
  reconcile::TestDir a_dir, b_dir;
  const vident::Root person;
  std::unique_ptr<LabVault> o1, o2;
  Courier courier;
};

// A further device of the owner or of the reader, made with the lab's five.
struct LabSpare {
  std::string name;
  bool reader = false;  // the reader's; else the owner's
};

class VaultLab {
 public:
  // O1 founds the membership; O2 and the spares join as their person; A1, R1 and M1 record
  // themselves and the owner gives them their roles and confirms them from O1; everything
  // reaches every device. Each device attaches `more` as it opens.
  explicit VaultLab(const LabAttach& more = nullptr, const std::vector<LabSpare>& spares = {});

  std::deque<reconcile::TestDir> dirs;  // the five devices', then the spares' in order
  const bool made;                      // the devices' folders hold one vault
  const vident::Root owner, admin, reader, forger;
  const vident::Root outsider;                     // an identity no member certified
  std::vector<std::unique_ptr<LabVault>> devices;  // O1, O2, A1, R1, M1, then the spares
  LabVault &o1, &o2, &a1, &r1, &m1;
  Courier courier;

  // The spare named `name`; REQUIRES: the lab made one.
  LabVault& Spare(const std::string& name);

  // The honest devices: O1, O2, A1 and R1.
  std::vector<LabVault*> Honest();
  // `from`'s chunks through the receive path of every other device.
  void Spread(LabVault& from);
  // A folder made on O1 and spread; its id.
  std::string Folder(const std::string& path);
  // The next time of the lab's clock, Unix ms; every record the lab signs takes one.
  int64_t Tick() { return ++clock_; }
  // A person rule about `subject` at the folder at `path`, signed by `by`'s identity.
  rights::FolderRule SignedRule(const LabVault& by, const std::string& path,
                                const std::string& subject, bool allow, const std::string& role);
  // The rule written through `by`'s own edit of the home document, then spread.
  void SetRule(LabVault& by, const std::string& path, const std::string& subject, bool allow,
               const std::string& role);
  // The outsider's member id in the vault.
  std::string OutsiderID() const;

 private:
  int64_t clock_;
};

// The role `person` holds at `path` as `device`'s rights read it; "" where they do not read, and
// "?" where the device reads no rights at all.
std::string RoleOf(LabVault& device, const std::string& person, const std::string& path);

// Loads `device`'s home membership document, lets `write` change any field of it and commits it
// in that device's store, signed by that device, as a hostile device can.
void ForgeOn(LabVault& device, const std::function<void(crdt::Doc&)>& write);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_VAULT_LAB_TEST_UTIL_H_
