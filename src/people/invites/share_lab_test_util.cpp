/*
 * Sets the stage for sharing tests: a forger who signs membership records and puts them into one
 * device's copy of a scope's document, and a lab of four devices around a local dev node. The
 * Forger's edits all go through Write, which turns a failed edit into a test failure. The lab
 * starts the node in its constructor and keeps an error text if that fails, so a test should look
 * at the address before it uses the node. Devices meet there either for one invitation, over a
 * pairing slot, or for sync rounds, which need RoundThroughNode to have reopened the vaults with
 * their node links first.
 */
#include "people/invites/share_lab_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>

#include "base/crypto.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_authority.h"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/note_keys.h"
#include "people/invites/scope_invitation.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "sharing/scope_founding.h"
#include "syncround/vault_round.h"
#include "vaultlinks/vault_links.h"
#include "wsconn/dial.h"

namespace tavry::membership {
namespace {

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// A view into the person's own key, not a copy, so it must not outlive the person passed in.
std::span<const uint8_t, 64> Priv(const sharing::HomeMember& by) {
  return std::span<const uint8_t, 64>(by.key.priv.span().data(), 64);
}

}  // namespace

Forger::Forger() : self(sharing::NewPerson()) {}

// Signs with by's key whoever by is, so the certificate fits its signer; whether it counts depends
// on that signer's standing in the scope. Of member only the id and public keys are used, so a
// person without private keys will do. The signature covers the filled-in record, so a field
// changed afterwards needs a new one.
notedoc::Member Forger::Certify(const vsync::ScopeID& scope, const sharing::HomeMember& member,
                                const std::string& role, const sharing::HomeMember& by,
                                int64_t at) const {
  notedoc::Member m{.id = member.id,
                    .sign_pub = Bytes(member.key.pub),
                    .box_pub = Bytes(member.box.pub),
                    .role = role,
                    .added_by = by.id,
                    .added_at = at};
  m.cert = Bytes(base::Ed25519Sign(by.key.priv.span(), notedoc::MemberBinding(HexScope(scope), m)));
  return m;
}

// A failed edit is reported with EXPECT, so the test is marked as failed but runs on with the
// document as it is.
void Forger::Write(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                   const std::function<base::Result<bool>(crdt::Doc&)>& write) const {
  base::Result<void> written = at.registry->EditScope(scope, write);
  EXPECT_TRUE(written.ok()) << written.error().Text();
}

void Forger::Put(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                 const notedoc::Member& m) const {
  Write(at, scope, [&](crdt::Doc& doc) { return notedoc::PutMember(doc, m); });
}

void Forger::Put(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                 const notedoc::Device& d) const {
  Write(at, scope, [&](crdt::Doc& doc) { return notedoc::PutDevice(doc, d); });
}

// The id and the signing key both come from by, so the removal is signed by the person it names.
void Forger::Remove(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                    const std::string& member, const sharing::HomeMember& by, int64_t when) const {
  Write(at, scope, [&](crdt::Doc& doc) {
    return notedoc::RemoveMemberBy(doc, member, by.id, when, Priv(by));
  });
}

void Forger::Cutoff(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                    const std::string& member, const notedoc::Cutoff& cutoff,
                    const sharing::HomeMember& by) const {
  Write(at, scope,
        [&](crdt::Doc& doc) { return notedoc::SetCutoffBy(doc, member, cutoff, by.id, Priv(by)); });
}

void Forger::Revoke(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                    const std::string& device, const sharing::HomeMember& by, int64_t when) const {
  Write(at, scope, [&](crdt::Doc& doc) {
    return notedoc::RevokeDeviceBy(doc, device, by.id, when, 0, Priv(by));
  });
}

void Forger::Rotate(sharing::SharingDevice& at, const vsync::ScopeID& scope, int64_t gen,
                    const std::map<std::string, notedoc::ByteString>& to,
                    const sharing::HomeMember& by, int64_t when) const {
  // Each call draws a new random id, so two rotations to the same generation stay distinct
  // records.
  vsync::NoteID rotation{};
  base::RandomBytes(rotation);
  notedoc::ScopeKeyWrap wrap{
      .gen = gen, .rotation = base::Hex(rotation), .by = by.id, .at = when, .sig = {}, .to = to};
  // Signed last, because the binding is taken from the finished wrap, with its recipients in place
  // and sig still empty.
  wrap.sig = Bytes(
      base::Ed25519Sign(by.key.priv.span(), notedoc::ScopeKeyWrapBinding(HexScope(scope), wrap)));
  Write(at, scope, [&](crdt::Doc& doc) {
    return notedoc::PutScopeKeyWrap(doc, gen, wrap.rotation, wrap.by, wrap.at, wrap.sig, wrap.to);
  });
}

// Names by through the id alone: unlike a removal or a cutoff, this record is written without a
// signature.
void Forger::Invite(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                    const std::string& link, const std::string& role, const sharing::HomeMember& by,
                    int64_t when) const {
  Write(at, scope,
        [&](crdt::Doc& doc) { return notedoc::PutInvite(doc, link, role, by.id, when, 0, ""); });
}

void Forger::TreeFolder(sharing::SharingDevice& at, const vsync::ScopeID& scope,
                        const std::string& folder, const std::string& name,
                        const std::vector<std::string>& chain, int64_t when) const {
  Write(at, scope,
        [&](crdt::Doc& doc) { return notedoc::SetTreeFolder(doc, folder, name, chain, when); });
}

// trip is founded on ann's vault while the members are being initialised, so ann has to be
// declared before it in the class.
ShareLab::ShareLab() : trip(*sharing::ScopeFounding(*ann.vault).CreateScope("Trip")) {
  // Set before the node starts and before anything dials it, as the node's certificate comes from
  // the test's own authority.
  setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
  devnode::Options options;
  options.tls_cert = pki_.node_cert;
  options.tls_key = pki_.node_key;
  options.data = node_dir_.root() + "/node";
  auto node = devnode::Node::Start(options);
  if (!node.ok()) {
    error_ = node.error().Text();
    return;
  }
  node_ = std::move(node).value();
  for (const auto& [transport, at] : node_->Addresses()) {
    if (transport == "tls") address_ = "localhost:" + at.substr(at.rfind(':') + 1);
  }
  if (address_.empty()) error_ = "the node listens on no TLS port";
}

ShareLab::~ShareLab() {
  // The rounds' links outlive the vaults that hold them.
  for (sharing::SharingDevice* d : {&ann, &bea, &carl, &dan}) d->Close();
  // Stopped once the devices are closed, so that no open vault is left talking to it.
  node_.reset();
  unsetenv("TAVRY_CLOUD_CA");
}

InviteSides ShareLab::InviteThroughNode(sharing::SharingDevice& inviter,
                                        sharing::SharingDevice& joiner, const vsync::ScopeID& scope,
                                        const std::string& role) {
  namespace cp = cloudproto;
  InviteSides sides;
  // Stays in place if the joiner fails before the node has brought the two together, so that the
  // inviter's side does not read as a success.
  sides.invited = base::Error::New("the inviter was not reached");
  auto host = wsconn::DialCloudMode(address_, static_cast<char>(cp::Service::kPairHost));
  if (!host.ok()) return {host.error(), host.error()};
  auto slot = cp::ReadPairHost(**host);
  if (!slot.ok()) return {slot.error(), slot.error()};
  // The slot is the part the node is told, in JoinPairing, to find the host. The secret after the
  // dash goes only to the two ends of the invitation.
  const std::string code = *slot + "-" + cp::RandomSecret();
  std::promise<void> inviter_done;
  // The host serves on a thread of its own because both ends block on each other; run one after
  // the other, the first would wait until its time limit.
  auto served = std::async(std::launch::async, [&] {
    return cp::ServePairInvites(
        **host, [this] { return wsconn::DialCloud(address_); },
        [&](base::NetConn& conn) {
          sides.invited = InviteToScope(*inviter.vault, conn, code, role, "", scope);
          // A promise can be fulfilled once, so one call of this method is good for one joiner.
          inviter_done.set_value();
          return sides.invited;
        });
  });
  auto conn = wsconn::DialCloudMode(address_, static_cast<char>(cp::Service::kPairJoin));
  if (!conn.ok()) {
    sides.joined = conn.error();
  } else if (base::Result<void> paired = cp::JoinPairing(**conn, *slot); !paired.ok()) {
    sides.joined = paired.error();
  } else {
    sides.joined = JoinScope(*joiner.vault, **conn, code);
  }
  // A join that went through was answered by the inviter, whose admission then ends on its own;
  // after any other the inviter is let go with the connections.
  if (sides.joined.ok()) inviter_done.get_future().wait();
  // Closing both connections is what lets the serving thread finish when no invitation was
  // completed, so it comes before the wait for that thread. The thread writes sides.invited, so
  // the result is returned after it has ended.
  if (conn.ok()) (void)(*conn)->Close();
  (void)(*host)->Close();
  (void)served.get();
  return sides;
}

// Empty both when the scope has no entry and when the entry lacks that generation. It reads the
// keys file, so a scope held only by derivation counts as not held.
std::optional<base::Key32> HeldKey(sharing::SharingDevice& d, const vsync::ScopeID& scope,
                                   uint16_t gen) {
  const HeldKeys held = d.registry->KeysFile().Load(d.registry->Device());
  auto it = held.find(scope);
  if (it == held.end() || !it->second.keys.contains(gen)) return std::nullopt;
  return it->second.keys.at(gen);
}

void ShareLab::RoundThroughNode() {
  for (sharing::SharingDevice* d : {&ann, &bea, &carl, &dan}) {
    // Each NodeLinks sits behind its own pointer, so the reference captured below stays valid when
    // the vector grows.
    nodelinks::NodeLinks& links = *links_.emplace_back(std::make_unique<nodelinks::NodeLinks>());
    d->also_attach = [&links](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
      syncround::VaultRound& round = syncround::VaultRound::AttachTo(
          vault, vaultlinks::VaultLinks::AttachTo(vault, links), seams);
      // Dereferenced unchecked, so each of the four devices must have a person.
      identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
      round.scopes().SetSelfIn(
          [&person](const vsync::ScopeID& scope, const vsync::DeviceID& device) {
            return person.DeviceIDIn(scope, device);
          });
      VaultAuthority::AttachTo(vault, seams, *HomeRights::Of(vault));
    };
    // The hook has to be set before this, as it is the reopening that attaches the round to the
    // vault. The address follows afterwards, on the vault that is then open.
    d->Reopen();
    d->vault->sync().cloud().SetCloudURL(address_);
  }
}

bool ShareLab::RoundsUntil(const std::vector<sharing::SharingDevice*>& devices,
                           const std::function<bool()>& done) {
  return sharing::RoundsUntil(devices, done);
}

}  // namespace tavry::membership
