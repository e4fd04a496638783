// The rights lab on the dev node, for removals: VaultLab's five devices (owner on O1 and O2,
// admin A1, reader R1, writer M1), each with the vault's round part, its home keys and the change
// authority attached as the program attaches them, syncing through one dev node on loopback whose
// port a restart keeps. R1 is a copy that holds no vault master, as a member's device is: later
// generations reach it only sealed (the lab rotates once, so that it reads the vault's history
// from that generation's bases).
//
//   RemovalLab lab;
//   ASSERT_TRUE(lab.ready) << lab.error;
//   ASSERT_TRUE(lab.Round(lab.o1()).ok());
//   lab.StopNode();  ...  lab.StartNode();
//
// Each lab owns its folders, its node and its ports.
#ifndef TAVRY_KEYGEN_REMOVAL_LAB_TEST_UTIL_H_
#define TAVRY_KEYGEN_REMOVAL_LAB_TEST_UTIL_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "devnode/node.h"
#include "membership/vault/vault_lab_test_util.h"
#include "nodelinks/node_links.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::keygen::testing {

// Turns `d` into a copy that holds no vault master, only the home key in force, as
// "scopes.json" hands it at open.
void MakeHomeOnly(membership::LabVault& d);

// `d`'s home membership document.
crdt::Doc Manifest(membership::LabVault& d);
// The home generation `d` is at.
uint16_t HomeGen(membership::LabVault& d);

class RemovalLab {
 public:
  // Each device attaches `more` after the lab's parts; the reader's spares are copies without
  // the master, as R1 is.
  explicit RemovalLab(membership::LabAttach more = nullptr,
                      const std::vector<membership::LabSpare>& spares = {});
  ~RemovalLab();
  RemovalLab(const RemovalLab&) = delete;
  RemovalLab& operator=(const RemovalLab&) = delete;

  bool ready = false;
  std::string error;  // why the lab is not ready

  membership::LabVault& o1() { return lab_->o1; }
  membership::LabVault& o2() { return lab_->o2; }
  membership::LabVault& a1() { return lab_->a1; }
  membership::LabVault& r1() { return lab_->r1; }
  membership::LabVault& m1() { return lab_->m1; }
  membership::VaultLab& lab() { return *lab_; }

  // One whole-vault round of `d` with the node.
  base::Result<void> Round(membership::LabVault& d);
  // Rounds of `d` until `done`, for at most a minute; whether it came.
  bool RoundsUntil(membership::LabVault& d, const std::function<bool()>& done);
  // A device of `person` opened from the vault folder `dir` (a copy of a lab device's) with the
  // lab's parts, dialling the node.
  std::unique_ptr<membership::LabVault> Open(const std::string& name, const reconcile::TestDir& dir,
                                             const vident::Root& person);
  // `d` closed and opened again, dialling the node as before.
  void Reopen(membership::LabVault& d);
  // Whether `a` holds a live home session with `b`, waited for.
  bool Connected(membership::LabVault& a, membership::LabVault& b);
  void StopNode();
  void StartNode();

 private:
  void Dial(membership::LabVault& d);
  void AttachParts(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);

  // Outlive every vault, which the lab closes first.
  std::map<std::string, std::unique_ptr<nodelinks::NodeLinks>> links_;
  reconcile::TestDir node_dir_;  // the node's data, kept across a restart
  std::unique_ptr<devnode::Node> node_;
  std::string port_;
  bool judged_ = false;
  const membership::LabAttach more_;
  std::unique_ptr<membership::VaultLab> lab_;
};

}  // namespace tavry::keygen::testing

#endif  // TAVRY_KEYGEN_REMOVAL_LAB_TEST_UTIL_H_
