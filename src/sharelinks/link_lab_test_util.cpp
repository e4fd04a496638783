#include "sharelinks/link_lab_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_authority.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/share_link_minting.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_grant.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::sharelinks {

void AttachEnvelopes(sharing::SharingDevice& d) {
  d.also_attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    // Every arrival is judged by its author's standing, as the program judges it.
    membership::VaultAuthority::AttachTo(v, seams, *membership::HomeRights::Of(v));
    envelopes::LinkEnvelopes::AttachTo(v, seams, {});
  };
  d.Reopen();
}

LinkLab::LinkLab() {
  auto started = devnode::Node::Start(devnode::Options{});
  EXPECT_TRUE(started.ok()) << started.error().Text();
  node = std::move(*started);
  address = "tcp://" + node->Addresses().front().second;
  AttachEnvelopes(sharer);
  sharer.vault->sync().cloud().SetCloudURL(address);
}

std::unique_ptr<sharing::SharingDevice> LinkLab::Recipient() {
  auto d = std::make_unique<sharing::SharingDevice>(true, sharer.vault->VaultId());
  AttachEnvelopes(*d);
  d->vault->sync().cloud().SetCloudURL(address);
  return d;
}

envelopes::ShareLink LinkLab::FolderLink(const std::string& path, const std::string& role) {
  base::Result<envelopes::ShareLink> link =
      ShareLinkMinting(*sharer.vault).CreateFolderShareLink(path, "", kLabPassword, role, 0);
  EXPECT_TRUE(link.ok()) << link.error().Text();
  return link.ok() ? *link : envelopes::ShareLink{};
}

envelopes::ShareLink LinkLab::NoteLink(const vsync::NoteID& note, const std::string& role) {
  base::Result<envelopes::ShareLink> link =
      ShareLinkMinting(*sharer.vault).CreateShareLink("", kLabPassword, role, 0, note);
  EXPECT_TRUE(link.ok()) << link.error().Text();
  return link.ok() ? *link : envelopes::ShareLink{};
}

vsync::LinkBody LinkLab::Opened(const envelopes::ShareLink& link) {
  base::Result<vsync::LinkBody> body = envelopes::OpenLinkAt(link.fragment, kLabPassword, address);
  EXPECT_TRUE(body.ok()) << body.error().Text();
  return body.ok() ? *body : vsync::LinkBody{};
}

std::vector<vsync::NoteID> LinkLab::AtRendezvous(const envelopes::ShareLink& link) {
  std::optional<base::Key32> secret = vsync::LinkSecret(link.fragment);
  std::optional<vsync::LinkID> id = vsync::ParseLinkID(link.id);
  if (!secret || !id) return {};
  auto client = reconcile::CloudBlobPeer::Dial(address, envelopes::EnvelopeBucket(*secret, *id));
  if (!client.ok()) return {};
  base::Result<std::vector<vsync::NoteID>> notes = (*client)->Notes();
  (void)(*client)->Close();
  std::vector<vsync::NoteID> out;
  for (const vsync::NoteID& n : notes.ok() ? *notes : std::vector<vsync::NoteID>{}) {
    if (!vsync::IsLinkEnvelope(n)) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tavry::sharelinks
