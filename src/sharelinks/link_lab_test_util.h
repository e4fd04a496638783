// Share links between people's vaults beside a dev node on loopback (TLS, with a private CA):
// the sharer's vault and any number of recipients' limited copies of it, each with the change
// authority and the link envelopes attached and the node named. Without rounds, whatever passes
// between them goes through a link's rendezvous, or through a test's own hands; with rounds,
// every vault also syncs its buckets at the node as the program does.
//
//   LinkLab lab;
//   vsync::NoteID plan = lab.sharer.Note("Projects/Plan.md", "# Plan\n");
//   envelopes::ShareLink link = lab.FolderLink("Projects", "writer");
//   sharing::SharingDevice& bea = lab.Recipient();
//   vsync::LinkBody body = lab.Opened(link);
//
// Each lab owns its folders, its node and its ports.
#ifndef TAVRY_SHARELINKS_LINK_LAB_TEST_UTIL_H_
#define TAVRY_SHARELINKS_LINK_LAB_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devnode/node.h"
#include "envelopes/share_link.h"
#include "nodelinks/node_links.h"
#include "reconcile/test_dir_test_util.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_body.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::sharelinks {

inline constexpr char kLabPassword[] = "correct horse";

class LinkLab {
 public:
  explicit LinkLab(bool rounds = false);
  ~LinkLab();
  LinkLab(const LinkLab&) = delete;
  LinkLab& operator=(const LinkLab&) = delete;

  // A limited copy of the sharer's vault for a person of its own, naming the node; the lab keeps
  // it.
  sharing::SharingDevice& Recipient();
  // A link to the folder or note minted on the sharer's device; fails the test on an error.
  envelopes::ShareLink FolderLink(const std::string& path, const std::string& role);
  envelopes::ShareLink NoteLink(const vsync::NoteID& note, const std::string& role);
  // The link opened fully against the node with kLabPassword.
  vsync::LinkBody Opened(const envelopes::ShareLink& link);
  // The documents the node holds at the link's rendezvous beside the envelope, sorted.
  std::vector<vsync::NoteID> AtRendezvous(const envelopes::ShareLink& link);

  // Reopens `d` with the authority and the envelopes (and the round) attached, naming the node.
  void Ready(sharing::SharingDevice& d);

 private:
  const bool rounds_;
  wsconn::TestPki pki_;  // before the node, which reads its files
  reconcile::TestDir node_dir_;
  // The links each device's round dials through, kept until the devices are closed.
  std::vector<std::unique_ptr<nodelinks::NodeLinks>> links_;
  std::vector<sharing::SharingDevice*> devices_;
  std::vector<std::unique_ptr<sharing::SharingDevice>> recipients_;

 public:
  std::unique_ptr<devnode::Node> node;
  std::string address;  // "localhost:<port>", the node's TLS address
  sharing::SharingDevice sharer;
};

}  // namespace tavry::sharelinks

#endif  // TAVRY_SHARELINKS_LINK_LAB_TEST_UTIL_H_
