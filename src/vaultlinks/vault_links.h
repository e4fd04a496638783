// An open vault's place on the program's node links: the one nodelinks::NodeLinks of the process
// is shared by every open vault, and this part is what one vault hands it for the names it
// registers (who answers the streams other devices open to it, where the node's pokes and the
// frames others publish go) and the vault's door to it, and the vault's bucket links, armed with
// the vault's own keys and sharing these links' no-pieces flag. The vault registers under its
// discovery id at the node and this device's id; Stop takes its names off the link, which closes
// once no vault names that node, and a new node address takes them off the old one.
//
//   options.attach = [&links](reconcile::Coordinator& vault, reconcile::VaultSeams&) {
//     VaultLinks::AttachTo(vault, links);
//   };
//   auto session = VaultLinks::Of(vault)->Register();   // null: no node address, or no link now
//
// Every wait on the node through these doors, and through the vault's bucket links, ends once the
// vault begins to close (CutShort, then Stop): a dial, a link's hello, a fresh connection's
// exchange, so that a close never waits for a node that does not answer. Other parts of the
// vault hand Stopping() to the node links' own questions.
//
// Thread safety: any thread while the vault is open; after Stop every door answers "no link" and
// a callback already on its way does nothing.
#ifndef TAVRY_VAULTLINKS_VAULT_LINKS_H_
#define TAVRY_VAULTLINKS_VAULT_LINKS_H_

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>

#include "cloudmux/name.h"
#include "cloudmux/session.h"
#include "nodelinks/node_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_part.h"

namespace tavry::vaultlinks {

class VaultLinks final : public reconcile::VaultPart {
 public:
  // Attaches the part to `vault`; only inside OpenOptions::attach. `links` outlives the vault.
  static VaultLinks& AttachTo(reconcile::Coordinator& vault, nodelinks::NodeLinks& links);
  // The vault's part; null when none was attached.
  static VaultLinks* Of(const reconcile::Coordinator& vault);

  VaultLinks(reconcile::Coordinator& vault, nodelinks::NodeLinks& links);
  ~VaultLinks() override;

  // Registers the vault's name on its node's link, opening the link when there is none, and
  // gives the session; null without a node address, when no link can be had, or after Stop.
  std::shared_ptr<cloudmux::Session> Register();
  // A stream to `peer`'s name at the vault's rendezvous (the own name registered first); null
  // as Register, or when the node did not open it.
  std::shared_ptr<cloudmux::Stream> StreamTo(const cloudmux::DeviceID& peer);
  // The same at another of the vault's rendezvous (its recovery rendezvous), under this
  // device's id there.
  std::shared_ptr<cloudmux::Session> RegisterAt(const cloudmux::Rendezvous& rendezvous);
  std::shared_ptr<cloudmux::Stream> StreamAt(const cloudmux::Rendezvous& rendezvous,
                                             const cloudmux::DeviceID& peer);
  // The same under the id `as` this device has there (its id in the vault of a shared scope).
  std::shared_ptr<cloudmux::Session> RegisterAs(const cloudmux::Rendezvous& rendezvous,
                                                const cloudmux::DeviceID& as);
  std::shared_ptr<cloudmux::Stream> StreamAs(const cloudmux::Rendezvous& rendezvous,
                                             const cloudmux::DeviceID& as,
                                             const cloudmux::DeviceID& peer);
  nodelinks::NodeLinks& links() { return links_; }
  // Cuts short every wait on the node these doors started and lets none begin: a part that stops
  // before this one calls it first.
  void CutShort() { stop_.request_stop(); }
  // Stopped by CutShort or Stop.
  std::stop_token Stopping() const { return stop_.get_token(); }

  // Cuts short what waits on the node and takes the vault's names off its node's link.
  void Stop() override;

 private:
  class Holder;
  struct Name {
    std::string address;  // empty: the vault has no node
    cloudmux::Rendezvous rendezvous{};
    cloudmux::DeviceID device{};
  };
  Name OwnName() const;
  // After a registration that may have raced Stop: takes its names off again.
  bool StoppedSince(const std::string& address);

  reconcile::Coordinator& vault_;
  nodelinks::NodeLinks& links_;
  const std::shared_ptr<Holder> holder_;
  std::stop_source stop_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tavry::vaultlinks

#endif  // TAVRY_VAULTLINKS_VAULT_LINKS_H_
