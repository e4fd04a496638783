#include "vaultlinks/vault_links.h"

#include <functional>
#include <utility>

#include "base/mutex.h"
#include "reconcile/bucketpeer/cloud_bucket_link.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "vlog/vlog.h"

namespace tavry::vaultlinks {

// Lives as long as the links keep it; the vault's part cuts it off at Stop, since a stream or a
// frame may still be on its way to it then.
class VaultLinks::Holder final : public nodelinks::LinkHolder {
 public:
  explicit Holder(reconcile::Coordinator& vault) : vault_(&vault) {}

  void Detach() {
    base::MutexLock lock(mu_);
    vault_ = nullptr;
  }

  vsync::KeyringPtr CurrentKeyring() override {
    base::MutexLock lock(mu_);
    return vault_ != nullptr ? vault_->sync().CurrentKeyring() : nullptr;
  }
  bool RefusesKeyringTo(const vsync::DeviceID& device) override {
    std::shared_ptr<const std::function<bool(const vsync::DeviceID&)>> revoked;
    {
      base::MutexLock lock(mu_);
      if (vault_ == nullptr) return true;
      revoked = vault_->sync().rounds().seams().revoked.Get();
    }
    return revoked != nullptr && (*revoked)(device);
  }
  // Without the rounds' session side the peer sees its stream end and keeps to the bucket.
  void ServeConn(std::shared_ptr<base::NetConn> stream) override {
    std::shared_ptr<const std::function<void(std::shared_ptr<base::NetConn>)>> serve;
    {
      base::MutexLock lock(mu_);
      if (vault_ != nullptr) serve = vault_->sync().rounds().seams().serve_conn.Get();
    }
    if (serve == nullptr) {
      vlog::Debugf("[sync] a device session through the node, not served by this build");
      (void)stream->Close();
      return;
    }
    (*serve)(std::move(stream));
  }
  // Without the rounds' carried changes the next round fetches the changes.
  void CarriedNews(const std::string& payload, const cloudmux::DeviceID& sender) override {
    std::shared_ptr<const std::function<void(const std::string&, const vsync::DeviceID&)>> take;
    {
      base::MutexLock lock(mu_);
      if (vault_ != nullptr) take = vault_->sync().rounds().seams().published.Get();
    }
    if (take != nullptr) (*take)(payload, sender);
  }
  void SchedulePokeSync() override {
    base::MutexLock lock(mu_);
    if (vault_ != nullptr) vault_->sync().cloud().PokeSyncSoon();
  }
  void Background(std::function<void()> task) override {
    base::MutexLock lock(mu_);
    if (vault_ != nullptr) vault_->Background(std::move(task));
  }

 private:
  base::Mutex mu_;
  reconcile::Coordinator* vault_ ABSL_GUARDED_BY(mu_);
};

VaultLinks& VaultLinks::AttachTo(reconcile::Coordinator& vault, nodelinks::NodeLinks& links) {
  return vault.Attach(std::make_unique<VaultLinks>(vault, links));
}

VaultLinks* VaultLinks::Of(const reconcile::Coordinator& vault) { return vault.Find<VaultLinks>(); }

VaultLinks::VaultLinks(reconcile::Coordinator& vault, nodelinks::NodeLinks& links)
    : vault_(vault), links_(links), holder_(std::make_shared<Holder>(vault)) {
  // The vault's buckets at its node, reached with its own keys over one idle link of its own; a
  // node that took no pieces is remembered for every vault on these links.
  vault.sync().SetBucketLinks(
      reconcile::CloudBucketLinks::ForVault(vault, &links, stop_.get_token()));
  // A new node address: the names go from the old address's link. The previous form is already
  // the dialled one.
  vault.sync().rounds().seams().close_mux_at.Set(
      [&links, holder = holder_](const std::string& previous) {
        links.CloseMuxAt(holder.get(), previous);
      });
}

VaultLinks::~VaultLinks() = default;

VaultLinks::Name VaultLinks::OwnName() const {
  const reconcile::NodeSync::NodeSnapshot snapshot = vault_.sync().CloudSnapshot();
  return {snapshot.address, snapshot.id, snapshot.device};
}

bool VaultLinks::StoppedSince(const std::string& address) {
  if (!stopped_) return false;
  links_.CloseMuxAt(holder_.get(), address);
  return true;
}

std::shared_ptr<cloudmux::Session> VaultLinks::Register() {
  return RegisterAt(OwnName().rendezvous);
}

std::shared_ptr<cloudmux::Stream> VaultLinks::StreamTo(const cloudmux::DeviceID& peer) {
  return StreamAt(OwnName().rendezvous, peer);
}

std::shared_ptr<cloudmux::Session> VaultLinks::RegisterAt(const cloudmux::Rendezvous& rendezvous) {
  return RegisterAs(rendezvous, OwnName().device);
}

std::shared_ptr<cloudmux::Stream> VaultLinks::StreamAt(const cloudmux::Rendezvous& rendezvous,
                                                       const cloudmux::DeviceID& peer) {
  return StreamAs(rendezvous, OwnName().device, peer);
}

std::shared_ptr<cloudmux::Session> VaultLinks::RegisterAs(const cloudmux::Rendezvous& rendezvous,
                                                          const cloudmux::DeviceID& as) {
  const Name own = OwnName();
  if (own.address.empty() || stopped_) return nullptr;
  std::shared_ptr<cloudmux::Session> session =
      links_.MuxRegister(holder_, own.address, rendezvous, as, stop_.get_token());
  return StoppedSince(own.address) ? nullptr : session;
}

std::shared_ptr<cloudmux::Stream> VaultLinks::StreamAs(const cloudmux::Rendezvous& rendezvous,
                                                       const cloudmux::DeviceID& as,
                                                       const cloudmux::DeviceID& peer) {
  const Name own = OwnName();
  if (own.address.empty() || stopped_) return nullptr;
  std::shared_ptr<cloudmux::Stream> stream =
      links_.MuxStream(holder_, own.address, rendezvous, as, peer, stop_.get_token());
  if (!StoppedSince(own.address)) return stream;
  if (stream) (void)stream->Close();
  return nullptr;
}

void VaultLinks::Stop() {
  stop_.request_stop();
  stopped_ = true;
  vault_.sync().rounds().seams().close_mux_at.Set(nullptr);
  holder_->Detach();
  // Every link, not only the current address's: a registration that raced a change of address
  // left its name on the old one.
  for (const std::string& address : links_.AllLinkURLs()) links_.CloseMuxAt(holder_.get(), address);
}

}  // namespace tavry::vaultlinks
