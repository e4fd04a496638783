/*
 * Runs a dev node and the vaults that talk to it, and mints, opens and inspects share links
 * between them. The constructor exports the CA, starts the node, finds its TLS port and readies
 * the sharer; each recipient later goes through the same Ready, which installs the attach hook,
 * reopens the vault and names the node. Minting and opening report an error as a test failure and
 * return an empty value, so the test carries on to its own checks.
 */
#include "sharelinks/link_lab_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "base/role.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "identity/person_in_vault.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_authority.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/share_link_minting.h"
#include "syncround/vault_round.h"
#include "vaultlinks/vault_links.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_grant.h"
#include "vsync/sharelink/link_seal.h"
#include "wsconn/node_address.h"

namespace tavry::sharelinks {

LinkLab::LinkLab(bool rounds) : rounds_(rounds) {
  // The variable belongs to the whole process, so it is set before anything dials the node and
  // removed again by the destructor.
  setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
  devnode::Options options;
  options.tls_cert = pki_.node_cert;
  options.tls_key = pki_.node_key;
  options.data = node_dir_.root() + "/node";
  auto started = devnode::Node::Start(options);
  EXPECT_TRUE(started.ok()) << started.error().Text();
  if (started.ok()) node = std::move(*started);
  // A node that did not start gives an empty map here, so the loop is skipped and the expectation
  // below fails without a null pointer being followed.
  for (const auto& [transport, at] : node ? node->Addresses() : decltype(node->Addresses()){}) {
    // Keeps what follows the last colon: "host:4433" becomes "localhost:4433".
    if (transport == "tls") address = "localhost:" + at.substr(at.rfind(':') + 1);
  }
  EXPECT_FALSE(address.empty()) << "the node listens on no TLS port";
  Ready(sharer);
}

LinkLab::~LinkLab() {
  // The rounds' links outlive the vaults that hold them.
  for (sharing::SharingDevice* d : devices_) d->Close();
  // Stopped only after every device is closed, so no vault is still open against a node that has
  // gone.
  node.reset();
  unsetenv("TAVRY_CLOUD_CA");
}

void LinkLab::Ready(sharing::SharingDevice& d) {
  // Null without rounds. The vector holds pointers, so the object the hook captures stays where it
  // is when later devices make the vector grow.
  nodelinks::NodeLinks* links =
      rounds_ ? links_.emplace_back(std::make_unique<nodelinks::NodeLinks>()).get() : nullptr;
  // Set before Reopen, so that the vault it opens gets these attachments.
  d.also_attach = [links](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    if (links != nullptr) {
      syncround::VaultRound& round =
          syncround::VaultRound::AttachTo(v, vaultlinks::VaultLinks::AttachTo(v, *links), seams);
      identity::PersonInVault& person = *identity::PersonInVault::Of(v);
      // Tells the round which device id this person goes by in a scope; it is the same DeviceIDIn
      // that a redeemed device record takes its id from.
      round.scopes().SetSelfIn(
          [&person](const vsync::ScopeID& scope, const vsync::DeviceID& device) {
            return person.DeviceIDIn(scope, device);
          });
    }
    // Every arrival is judged by its author's standing, as the program judges it.
    membership::VaultAuthority::AttachTo(v, seams, *membership::HomeRights::Of(v));
    envelopes::LinkEnvelopes::AttachTo(v, seams, {});
  };
  d.Reopen();
  // FetchLink dials the address named here and fails with ErrNoNode for a vault that has none.
  d.vault->sync().cloud().SetCloudURL(address);
  devices_.push_back(&d);
}

sharing::SharingDevice& LinkLab::Recipient() {
  // Held by pointer, so the reference returned stays valid when more recipients are added.
  sharing::SharingDevice& d = *recipients_.emplace_back(
      std::make_unique<sharing::SharingDevice>(true, sharer.vault->VaultId()));
  Ready(d);
  return d;
}

envelopes::ShareLink LinkLab::FolderLink(const std::string& path, const std::string& role) {
  // `role` must be a name ParseRole accepts, since its result is dereferenced directly.
  base::Result<envelopes::ShareLink> link =
      ShareLinkMinting(*sharer.vault)
          .CreateFolderShareLink(path, "", kLabPassword, *base::ParseRole(role), 0);
  EXPECT_TRUE(link.ok()) << link.error().Text();
  return link.ok() ? *link : envelopes::ShareLink{};
}

envelopes::ShareLink LinkLab::NoteLink(const vsync::NoteID& note, const std::string& role) {
  base::Result<envelopes::ShareLink> link =
      ShareLinkMinting(*sharer.vault)
          .CreateShareLink("", kLabPassword, *base::ParseRole(role), 0, note);
  EXPECT_TRUE(link.ok()) << link.error().Text();
  return link.ok() ? *link : envelopes::ShareLink{};
}

vsync::LinkBody LinkLab::Opened(const envelopes::ShareLink& link) {
  base::Result<vsync::LinkBody> body = envelopes::OpenLinkAt(link.fragment, kLabPassword, address);
  EXPECT_TRUE(body.ok()) << body.error().Text();
  return body.ok() ? *body : vsync::LinkBody{};
}

// Finds the bucket from the secret in the link's fragment and the link id, as PullLinkBundle does.
// A link that does not parse, a failed dial and a failed listing all give an empty list, so an
// empty result alone does not show that the node was reached.
std::vector<vsync::NoteID> LinkLab::AtRendezvous(const envelopes::ShareLink& link) {
  std::optional<base::Key32> secret = vsync::LinkSecret(link.fragment);
  std::optional<vsync::LinkID> id = vsync::ParseLinkID(link.id);
  if (!secret || !id) return {};
  auto client = reconcile::CloudBlobPeer::Dial(wsconn::NativeCloudUrl(address),
                                               envelopes::EnvelopeBucket(*secret, *id));
  if (!client.ok()) return {};
  base::Result<std::vector<vsync::NoteID>> notes = (*client)->Notes();
  (void)(*client)->Close();
  std::vector<vsync::NoteID> out;
  for (const vsync::NoteID& n : notes.ok() ? *notes : std::vector<vsync::NoteID>{}) {
    if (!vsync::IsLinkEnvelope(n)) out.push_back(n);
  }
  // Lets tests compare lists without depending on the order the node answers in.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tavry::sharelinks
