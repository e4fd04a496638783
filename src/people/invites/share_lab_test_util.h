// The rights lab as people who share: Ann founds the scope "Trip" in her vault; Bea, Carl and Dan
// are people with vaults of their own whom sharing brings in; a dev node on 127.0.0.1:0 carries the
// invitation exchanges between their devices as the program's pairing join does; and the forger,
// a person of her own with whatever keys a row hands her, writes into any device's copy of a
// scope's membership document any record, signed with any key she holds, as if it had arrived
// there from her device.
//
//   ShareLab lab;
//   lab.InviteThroughNode(lab.ann, lab.bea, lab.trip, "reader");
//   lab.forger.Put(lab.ann, lab.trip, lab.forger.Certify(lab.trip, carl, "owner",
//   lab.forger.self)); lab.ann.registry->...;   // what Ann's device makes of it
//
// Each lab owns its folders, its node and its ports. The forger's records are written through the
// device's own edit of the document, so they stand exactly as a forged change that passed the
// receive path would; what a device then believes is up to the readers under test.
#ifndef TAVRY_PEOPLE_INVITES_SHARE_LAB_TEST_UTIL_H_
#define TAVRY_PEOPLE_INVITES_SHARE_LAB_TEST_UTIL_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "devnode/node.h"
#include "nodelinks/node_links.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/ids/ids.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::membership {

// What the two ends of one invitation exchange returned.
struct InviteSides {
  base::Result<void> invited = base::Ok();
  base::Result<vsync::ScopeID> joined = vsync::ScopeID{};
};

// The key `d` holds for `scope` at `gen`; none when it holds none.
std::optional<base::Key32> HeldKey(sharing::SharingDevice& d, const vsync::ScopeID& scope,
                                   uint16_t gen);

class Forger {
 public:
  Forger();

  // Her own identity, and the keys she got hold of by name.
  sharing::HomeMember self;
  std::map<std::string, sharing::HomeMember> held;

  // `member` as a record of `scope` with `role`, its certificate signed by `by` (any key), added
  // by `by`'s id at `at`.
  notedoc::Member Certify(const vsync::ScopeID& scope, const sharing::HomeMember& member,
                          const std::string& role, const sharing::HomeMember& by,
                          int64_t at = 1000) const;

  // Writers into `at`'s copy of the membership document of `scope`; each fails the calling
  // test when the write fails.
  void Write(sharing::SharingDevice& at, const vsync::ScopeID& scope,
             const std::function<base::Result<bool>(crdt::Doc&)>& write) const;
  void Put(sharing::SharingDevice& at, const vsync::ScopeID& scope, const notedoc::Member& m) const;
  void Put(sharing::SharingDevice& at, const vsync::ScopeID& scope, const notedoc::Device& d) const;
  // A removal, cutoff, device revocation, key rotation, invitation or folder-tree record, signed
  // by `by` where the record carries a signature.
  void Remove(sharing::SharingDevice& at, const vsync::ScopeID& scope, const std::string& member,
              const sharing::HomeMember& by, int64_t when) const;
  void Cutoff(sharing::SharingDevice& at, const vsync::ScopeID& scope, const std::string& member,
              const notedoc::Cutoff& cutoff, const sharing::HomeMember& by) const;
  void Revoke(sharing::SharingDevice& at, const vsync::ScopeID& scope, const std::string& device,
              const sharing::HomeMember& by, int64_t when) const;
  void Rotate(sharing::SharingDevice& at, const vsync::ScopeID& scope, int64_t gen,
              const std::map<std::string, notedoc::ByteString>& to, const sharing::HomeMember& by,
              int64_t when) const;
  void Invite(sharing::SharingDevice& at, const vsync::ScopeID& scope, const std::string& link,
              const std::string& role, const sharing::HomeMember& by, int64_t when) const;
  void TreeFolder(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                  const std::string& folder, const std::string& name,
                  const std::vector<std::string>& chain, int64_t when) const;
};

class ShareLab {
 public:
  ShareLab();
  ~ShareLab();
  ShareLab(const ShareLab&) = delete;
  ShareLab& operator=(const ShareLab&) = delete;

  sharing::SharingDevice ann, bea, carl, dan;
  const vsync::ScopeID trip;  // founded by Ann
  Forger forger;

  // The node's TLS address, "localhost:<port>"; empty when it did not start (node_error says why).
  const std::string& node_address() const { return address_; }
  const std::string& node_error() const { return error_; }

  // `inviter` invites `joiner` into `scope` at `role` with a fresh pairing code, the inviter
  // hosting a pairing slot at the node and the joiner joining it, as two devices apart do.
  InviteSides InviteThroughNode(sharing::SharingDevice& inviter, sharing::SharingDevice& joiner,
                                const vsync::ScopeID& scope, const std::string& role);

  // Reopens every device with the round and the change authority the program attaches, naming
  // the node: from then on the scopes' documents and notes travel between the people's vaults
  // only through the scopes' buckets there, and every arrival is judged by its author's
  // standing.
  void RoundThroughNode();
  // Whole-vault rounds of `devices`, in turn, until `done` holds, for up to a minute; whether it
  // did.
  bool RoundsUntil(const std::vector<sharing::SharingDevice*>& devices,
                   const std::function<bool()>& done);

 private:
  // The links each device's round dials through, kept until the devices are closed.
  std::vector<std::unique_ptr<nodelinks::NodeLinks>> links_;
  wsconn::TestPki pki_;  // before the node, which reads its files
  reconcile::TestDir node_dir_;
  std::unique_ptr<devnode::Node> node_;
  std::string address_, error_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_INVITES_SHARE_LAB_TEST_UTIL_H_
