// Share links between people's vaults beside a dev node on 127.0.0.1:0: the sharer's vault and
// any number of recipients' limited copies of it, each with the link envelopes attached and the
// node named, but without rounds: whatever passes between them goes through the link's
// rendezvous, or through a test's own hands.
//
//   LinkLab lab;
//   vsync::NoteID plan = lab.sharer.Note("Projects/Plan.md", "# Plan\n");
//   envelopes::ShareLink link = lab.FolderLink("Projects", "writer");
//   std::unique_ptr<sharing::SharingDevice> bea = lab.Recipient();
//   vsync::LinkBody body = lab.Opened(link);
#ifndef TAVRY_SHARELINKS_LINK_LAB_TEST_UTIL_H_
#define TAVRY_SHARELINKS_LINK_LAB_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "devnode/node.h"
#include "envelopes/share_link.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::sharelinks {

inline constexpr char kLabPassword[] = "correct horse";

// Attaches the change authority and the link envelopes beside sharing's parts, and reopens.
void AttachEnvelopes(sharing::SharingDevice& d);

class LinkLab {
 public:
  LinkLab();

  // A limited copy of the sharer's vault for a person of its own, naming the node.
  std::unique_ptr<sharing::SharingDevice> Recipient();
  // A link to the folder or note minted on the sharer's device; fails the test on an error.
  envelopes::ShareLink FolderLink(const std::string& path, const std::string& role);
  envelopes::ShareLink NoteLink(const vsync::NoteID& note, const std::string& role);
  // The link opened fully against the node with kLabPassword.
  vsync::LinkBody Opened(const envelopes::ShareLink& link);
  // The documents the node holds at the link's rendezvous beside the envelope, sorted.
  std::vector<vsync::NoteID> AtRendezvous(const envelopes::ShareLink& link);

  std::unique_ptr<devnode::Node> node;
  std::string address;  // "tcp://127.0.0.1:<port>"
  sharing::SharingDevice sharer;
};

}  // namespace tavry::sharelinks

#endif  // TAVRY_SHARELINKS_LINK_LAB_TEST_UTIL_H_
